#include "meetings/recorder/ChunkOverlapStitch.h"
#include "meetings/recorder/EllipsisArtifactStrip.h"
#include "meetings/recorder/ProvisionalMerge.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
QString q(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(ProvisionalMerge, StripsOneEllipsisAtAnEdge)
{
    struct Case {
        const char* in;
        const char* trailing;
        const char* leading;
    };
    const Case cases[] = {
        {"word … ", "word", "word … "},
        {"word. ", "word. ", "word. "},
        {"wait....", "wait", "wait...."},
        {"so we agreed...", "so we agreed", "so we agreed..."},
        {"end……", "end…", "end……"},
        {"... and so", "... and so", "and so"},
        {"…and then", "…and then", "and then"},
        {".. two dots", ".. two dots", ".. two dots"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProvisionalMerge::stripTrailingEllipsis(q(c.in)), q(c.trailing)) << c.in;
        EXPECT_EQ(ProvisionalMerge::stripLeadingEllipsis(q(c.in)), q(c.leading)) << c.in;
    }
    EXPECT_FALSE(ProvisionalMerge::isDisplayablePreview(q("— …")));
    EXPECT_FALSE(ProvisionalMerge::isDisplayablePreview(QString()));
    EXPECT_TRUE(ProvisionalMerge::isDisplayablePreview(q("42")));
}

TEST(EllipsisArtifactStrip, DropsPauseTokensAndKeepsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        {"So … we agreed", "So we agreed"},
        {"… yes", "yes"},
        {"Wait.. what", "Wait.. what"},
        {"ok ...", "ok"},
        {"first line\n\nsecond line", "first line\n\nsecond line"},
        {"…", ""},
        {"a  ...   b", "a b"},
        {"keep  two spaces", "keep  two spaces"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EllipsisArtifactStrip::strip(q(in)), q(out)) << in;
}

TEST(ChunkOverlapStitch, DropsTheWordsTheNewChunkRepeats)
{
    struct Case {
        const char* name;
        const char* previous;
        QStringList texts;
        QStringList expected;
        const char* tail;
        std::optional<QString> log;
    };
    const Case cases[] = {
        {"exact two words", "we should ship it", {q("ship it on Friday")}, {q("on Friday")}, "we should ship it",
            std::nullopt},
        {"one-word tail matches one word", "Thanks.", {q("thanks everyone")}, {q("everyone")}, "Thanks.", std::nullopt},
        {"one shared word is no overlap", "so the plan is", {q("is good")}, {q("is good")}, "so the plan is",
            std::nullopt},
        {"overlap across segments", "see you next week", {q("next"), q("week then")}, {q(""), q("then")},
            "see you next week", std::nullopt},
        {"hyphenated fragment", "we need to under-", {q("understand this")}, {q("understand this")}, "we need to",
            q("meeting: seam stitch mic fragment=\"under-\"")},
        {"fuzzy spelling", "recognise the speech", {q("recognize the speech better")}, {q("better")},
            "recognise the speech", q("meeting: seam stitch mic fuzzy=0.96")},
        {"fuzzy run with a weak last word is rejected", "alpha beta gamma", {q("alpha beta gaxyz")},
            {q("alpha beta gaxyz")}, "alpha beta gamma", std::nullopt},
        {"ellipses go even without overlap", "we were saying…", {q("… something else")}, {q("something else")},
            "we were saying", std::nullopt},
        {"empty previous tail", "", {q("hello there")}, {q("hello there")}, "", std::nullopt},
        {"empty new texts", "tail text...", {}, {}, "tail text", std::nullopt},
        {"longest overlap wins", "a b a b", {q("a b a b c")}, {q("c")}, "a b a b", std::nullopt},
    };
    for (const Case& c : cases) {
        const ChunkOverlapStitch::SeamSplice result = ChunkOverlapStitch::spliceDetailed(q(c.previous), c.texts);
        EXPECT_EQ(result.segmentTexts, c.expected) << c.name;
        EXPECT_EQ(result.previousTail, q(c.tail)) << c.name;
        EXPECT_EQ(ChunkOverlapStitch::seamStitchLogLine(QStringLiteral("mic"), result), c.log) << c.name;
    }
}

TEST(ChunkOverlapStitch, FuzzyScoreIsTheMeanSimilarity)
{
    const auto result = ChunkOverlapStitch::spliceDetailed(q("recognise the speech"), {q("recognize the speech")});
    ASSERT_TRUE(result.fuzzyScore.has_value());
    EXPECT_NEAR(*result.fuzzyScore, (1.0 - 1.0 / 9 + 1 + 1) / 3, 1e-9);
}

TEST(ChunkOverlapStitch, DropsARepeatedCarriedWord)
{
    const std::tuple<const char*, QStringList, QStringList> cases[] = {
        {"moved to tomorrow afternoon", {q("afternoon")}, {q("")}},
        {"moved to tomorrow afternoon…", {q(""), q("Afternoon, then")}, {q(""), q("then")}},
        {"so the plan is", {q("good news")}, {q("good news")}},
        {"", {q("hello")}, {q("hello")}},
        {"tail", {}, {}},
    };
    for (const auto& [previous, texts, expected] : cases)
        EXPECT_EQ(ChunkOverlapStitch::dropRepeatedCarriedWord(q(previous), texts), expected) << previous;
}

TEST(ChunkOverlapStitch, DropsAMisheardCarryHeadWithTheRepeatAfterIt)
{
    const std::tuple<const char*, QStringList, QStringList> cases[] = {
        // Heard so in a meeting whose far side was cut inside "marketing".
        {"to the marketing team before", {q("the tanking before friday")}, {q("friday")}},
        {"we should ship it", {q("ah ship it on Friday")}, {q("on Friday")}},
        // And so: the chunk before heard "marketing" as "market think".
        {"report to the market think", {q("or to the marketing team before friday")},
            {q("marketing team before friday")}},
        {"report to the market think", {q("to the moon and back")}, {q("moon and back")}},
        {"we said it", {q("so said here now")}, {q("so said here now")}}, // one word short of the end: no repeat
        {"we should ship it…", {q("uh"), q("ship it, then")}, {q(""), q("then")}},
        {"so the plan is", {q("the is good")}, {q("the is good")}}, // one short word is no repeat
        {"the quarterly report", {q("a b c report now")}, {q("a b c report now")}}, // more than a second's words
        {"send it before", {q("tanking")}, {q("tanking")}},
        {"first words", {q("more words")}, {q("more words")}}, // nothing of its own after the repeat
        {"", {q("hello there")}, {q("hello there")}},
        {"tail", {}, {}},
    };
    for (const auto& [previous, texts, expected] : cases)
        EXPECT_EQ(ChunkOverlapStitch::dropMisheardCarryHead(q(previous), texts), expected) << previous;
}

TEST(ChunkOverlapStitch, DropsWordsHeardInTheQuietCarriedAfterAPause)
{
    const auto seg = [](const char* text, float start, float end) { return DecodedSegment {q(text), start, end}; };
    // (carry seconds, segments, what is left)
    const std::tuple<double, QList<DecodedSegment>, QStringList> cases[] = {
        // Words made of 0.3 s of quiet before the next sentence; one stamped a little past the carry's end.
        {0.30, {seg("and", 0.03f, 0.23f), seg("my computer keeps shutting down", 6.1f, 9.6f)},
            {q("my computer keeps shutting down")}},
        {0.30, {seg("good", 0.14f, 0.32f)}, {}},
        // Speech that starts in the carry and goes on past it was said after the pause.
        {0.30, {seg("yes", 0.28f, 0.55f)}, {q("yes")}},
        // No carry, nothing to drop.
        {0.0, {seg("so", 0.0f, 0.2f)}, {q("so")}},
    };
    for (const auto& [carry, segments, expected] : cases) {
        QList<DecodedSegment> decoded = segments;
        const int dropped = ChunkOverlapStitch::dropWordsOfQuietCarry(decoded, carry);
        QStringList left;
        for (const DecodedSegment& s : decoded)
            left << s.text;
        EXPECT_EQ(left, expected) << carry;
        EXPECT_EQ(dropped, segments.size() - expected.size());
    }
}
