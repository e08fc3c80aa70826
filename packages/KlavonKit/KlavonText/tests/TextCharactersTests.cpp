#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using klavon::TextCharacters;

TEST(TextCharacters, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(TextCharacters::countOf(""), 0);
    EXPECT_EQ(TextCharacters::countOf("abc"), 3);
    EXPECT_EQ(TextCharacters::countOf("a\r\nb"), 3); // CR LF is one character
    EXPECT_EQ(TextCharacters::countOf(QString::fromUtf8("e\u0301")), 1);
    EXPECT_EQ(TextCharacters::countOf(QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")), 1);
    EXPECT_EQ(TextCharacters::countOf(QString::fromUtf8("\U0001D400x")), 2); // a surrogate pair is one
}

TEST(TextCharacters, OffsetsAndPropertiesFollowTheFirstCodePoint)
{
    const TextCharacters chars(QString::fromUtf8("E\u0301t\U0001D400 1"));
    ASSERT_EQ(chars.count(), 5);
    EXPECT_EQ(chars.offset(1), 2);
    EXPECT_EQ(chars.offset(2), 3);
    EXPECT_EQ(chars.offset(3), 5);
    EXPECT_EQ(chars.offset(5), chars.text().size());
    EXPECT_TRUE(chars.isUpper(0));
    EXPECT_TRUE(chars.isLower(1));
    EXPECT_TRUE(chars.isLetter(2)); // mathematical bold capital A
    EXPECT_TRUE(chars.isSpace(3));
    EXPECT_TRUE(chars.isNumber(4));
    EXPECT_FALSE(chars.is(0, u'E'));
    EXPECT_TRUE(chars.is(1, u't'));
    EXPECT_EQ(chars.indexAtOffset(1), 0);
    EXPECT_EQ(chars.indexAtOffset(4), 2);
    EXPECT_EQ(chars.indexAtOffset(chars.text().size()), 5);
    EXPECT_EQ(chars.mid(1, 3), QString::fromUtf8("t\U0001D400"));
}
