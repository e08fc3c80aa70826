#include "speech/DictationChunking.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// 201 entries of 1,600 samples, the chunk loop's shape: every entry loud unless set.
std::vector<float> window(std::initializer_list<std::pair<int, float>> quiet, int entries = 201)
{
    std::vector<float> w(size_t(entries), 0.8f);
    for (const auto& [index, value] : quiet)
        w[size_t(index)] = value;
    return w;
}

} // namespace

TEST(DictationChunking, CutPointTakesTheQuietestEntryOfTheLastTwoSecondsOrCutsHard)
{
    struct Case {
        const char* name;
        std::vector<float> rms;
        int samplesPerRms;
        int maxSamples;
        int expected;
    } cases[] = {
        {"empty window", {}, 1600, 320000, 320000},
        {"no limit", window({}), 1600, 0, 0},
        {"entries of no samples", window({}), 0, 320000, 320000},
        {"evenly loud", window({}), 1600, 320000, 320000},
        {"a quiet entry in range", window({{190, 0.1f}}), 1600, 320000, 190 * 1600},
        {"quiet before the range is not seen", window({{150, 0.0f}}), 1600, 320000, 320000},
        {"two tied lows: the earlier", window({{185, 0.1f}, {195, 0.1f}}), 1600, 320000, 185 * 1600},
        {"silence throughout", std::vector<float>(201, 0.0f), 1600, 320000, 320000},
        // Short window: the range ends at its own last entry (entries 80..99).
        {"short window", window({{85, 0.05f}}, 100), 1600, 320000, 85 * 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictationChunking::cutPoint(c.rms, c.samplesPerRms, c.maxSamples, 32000), c.expected);
    }

    // Exactly half the range's mean is not quiet enough; just below is.
    std::vector<float> half(201, 39.0f);
    const float low = 19.0f; // the range's mean is (19 x 39 + 19) / 20 = 38, twice the low
    half[200] = low;
    EXPECT_EQ(DictationChunking::cutPoint(half, 1600, 320000, 32000), 320000);
    half[200] = std::nextafter(low, 0.0f);
    EXPECT_EQ(DictationChunking::cutPoint(half, 1600, 320000, 32000), 200 * 1600);
}

TEST(DictationChunking, ContextIsTheEndOfThePreviousTextWithoutACutWord)
{
    const QString noSpaces(500, QLatin1Char('x'));
    EXPECT_EQ(DictationChunking::decodeContext(noSpaces, 200), noSpaces.right(200));
    QString words;
    while (words.size() < 500)
        words += QStringLiteral("alpha beta ");
    const QString tail = words.trimmed().right(200);
    EXPECT_EQ(DictationChunking::decodeContext(words, 200), tail.mid(tail.indexOf(QLatin1Char(' ')) + 1));
    EXPECT_EQ(DictationChunking::decodeContext(QStringLiteral("  short text \n"), 200), QStringLiteral("short text"));
    EXPECT_EQ(DictationChunking::biasPrompt(QString(), QStringLiteral("ctx")), QStringLiteral("ctx"));
}

TEST(DictationChunking, EchoedContextIsStrippedOnlyFromSixWordsOn)
{
    const QString context = QStringLiteral("we should ship the new build on friday morning");
    EXPECT_EQ(DictationChunking::strippingEchoedContext(
                  QStringLiteral("Ship the new build on Friday morning, then we test."), context, 6, 24),
        QStringLiteral("then we test."));
    const QString five = QStringLiteral("Extraordinarily complicated international telecommunications infrastructure, ok");
    EXPECT_EQ(DictationChunking::strippingEchoedContext(five,
                  QStringLiteral("extraordinarily complicated international telecommunications infrastructure"), 6, 24),
        five);
}

TEST(DictationChunking, JoinTrimsAndDropsEmptyChunks)
{
    EXPECT_EQ(DictationChunking::join({QStringLiteral("  Hello."), QString(), QStringLiteral("World  ")}),
        QStringLiteral("Hello. World"));
    EXPECT_EQ(DictationChunking::join({QStringLiteral("a"), QStringLiteral("   "), QStringLiteral("tail")}),
        QStringLiteral("a tail"));
    EXPECT_EQ(DictationChunking::join({}), QString());
}
