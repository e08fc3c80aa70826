#include "markdown/icons/PageIcon.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(PageIcon, KeepsOnlyASingleEmojiCharacter)
{
    struct Case {
        const char* raw;
        const char* icon; // nullptr: no icon
    };
    const Case cases[] = {
        {"🚀", "🚀"},
        {"  📓 \n", "📓"}, // trimmed
        {"❤️", "❤️"}, // text-default heart made an emoji by U+FE0F
        {"❤", nullptr}, // the same heart without the selector shows as text
        {"👩‍💻", "👩‍💻"}, // zero-width-joiner sequence
        {"🇫🇷", "🇫🇷"}, // flag: two regional indicators, one grapheme
        {"👍🏽", "👍🏽"}, // skin tone modifier
        {"🚀🚀", nullptr}, // two characters
        {"a", nullptr},
        {"1", nullptr}, // digits have the Emoji property but show as text
        {"#", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"Plan 🚀", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto got = PageIcon::normalized(QString::fromUtf8(c.raw));
        if (c.icon)
            EXPECT_EQ(got, std::optional<QString>(QString::fromUtf8(c.icon)));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    EXPECT_EQ(PageIcon::normalized(std::nullopt), std::nullopt);
}

TEST(PageIcon, RefusesOneGraphemeLongerThanSixtyFourBytes)
{
    // A family sequence stretched with extra joiners and people stays one grapheme but grows past the limit.
    QString longSequence = QStringLiteral("👩");
    for (int i = 0; i < 9; ++i)
        longSequence += QStringLiteral("\u200D👩");
    ASSERT_GT(longSequence.toUtf8().size(), 64);
    EXPECT_EQ(PageIcon::normalized(longSequence), std::nullopt);
}
