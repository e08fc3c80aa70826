#include "meetings/echo/EchoSuppression.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Verdict = EchoSuppression::Verdict;
const Verdict keep = EchoSuppression::Keep {};
const Verdict drop = EchoSuppression::Drop {};
Verdict trimmed(const char* text)
{
    return EchoSuppression::Trimmed {QString::fromUtf8(text)};
}

TranscriptSegment segment(AudioSource source, double start, double end, const char* text)
{
    TranscriptSegment s;
    s.source = source;
    s.start = start;
    s.end = end;
    s.text = QString::fromUtf8(text);
    return s;
}

std::string describe(const Verdict& verdict)
{
    if (std::holds_alternative<EchoSuppression::Keep>(verdict))
        return "keep";
    if (std::holds_alternative<EchoSuppression::Drop>(verdict))
        return "drop";
    return "trimmed(" + std::get<EchoSuppression::Trimmed>(verdict).text.toStdString() + ")";
}

} // namespace

TEST(EchoSuppression, NormalizesCasePunctuationAndLineBreaks)
{
    EXPECT_EQ(EchoSuppression::normalize(QStringLiteral("Hello, World!  It's\tfine")),
        QStringLiteral("hello world its fine"));
    // A line break is removed, not replaced: the two words become one.
    EXPECT_EQ(EchoSuppression::normalize(QStringLiteral("good\nmorning")), QStringLiteral("goodmorning"));
    EXPECT_EQ(EchoSuppression::normalize(QStringLiteral("Grüße, Café")), QStringLiteral("grüße café"));
}

TEST(EchoSuppression, SimilarityOfEmptyAndEqualTexts)
{
    EXPECT_DOUBLE_EQ(EchoSuppression::similarity(QString(), QString()), 1.0);
    EXPECT_DOUBLE_EQ(EchoSuppression::similarity(QString(), QStringLiteral("a")), 0.0);
    EXPECT_DOUBLE_EQ(EchoSuppression::similarity(QStringLiteral("Thank you."), QStringLiteral("thank you")), 1.0);
    EXPECT_DOUBLE_EQ(EchoSuppression::similarity(QStringLiteral("abcd"), QStringLiteral("abcf")), 0.75);
}

TEST(EchoSuppression, ShinglesAndContainment)
{
    EXPECT_TRUE(EchoSuppression::tokenShingles(QString(), 3).isEmpty());
    EXPECT_EQ(EchoSuppression::tokenShingles(QStringLiteral("one two"), 3),
        QSet<QStringList>({{QStringLiteral("one"), QStringLiteral("two")}}));
    EXPECT_EQ(EchoSuppression::tokenShingles(QStringLiteral("a b c d"), 3).size(), 2);
    // mic shingles: {a b c, b c d}; system: {b c d, c d e, d e f}.
    EXPECT_DOUBLE_EQ(EchoSuppression::micContainment(QStringLiteral("a b c d"), QStringLiteral("b c d e f")), 0.5);
    EXPECT_DOUBLE_EQ(EchoSuppression::shingleContainment(QStringLiteral("a b c d"), QStringLiteral("b c d e f")), 0.5);
    EXPECT_DOUBLE_EQ(EchoSuppression::micContainment(QString(), QStringLiteral("b c d")), 0.0);
}

TEST(EchoSuppression, MatchTokensKeepRangesAndSkipFillers)
{
    const QString text = QStringLiteral("Um, you know — Hello there, Café!");
    const auto tokens = EchoSuppression::matchTokens(text);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, QStringLiteral("hello"));
    EXPECT_EQ(text.mid(tokens[0].begin, tokens[0].end - tokens[0].begin), QStringLiteral("Hello"));
    EXPECT_EQ(tokens[1].text, QStringLiteral("there"));
    EXPECT_EQ(tokens[2].text, QStringLiteral("café"));
    EXPECT_EQ(text.mid(tokens[2].begin, tokens[2].end - tokens[2].begin), QStringLiteral("Café!"));
}

TEST(EchoSuppression, FragmentVerdictWorkedExamples)
{
    struct Case {
        const char* name;
        const char* mic;
        const char* system;
        Verdict expected;
    };
    const Case cases[] = {
        {"three tokens are never trimmed", "the quarterly numbers", "the quarterly numbers look great", keep},
        {"fillers do not break a run of four", "um you know alpha bravo charlie delta", "alpha bravo charlie delta",
            drop},
        {"no common run of four", "we should ship the release next week", "the weather is nice today", keep},
        {"echo at the start leaves six own words after it",
            "alpha bravo charlie delta echo, — we should ship it next week please", "alpha bravo charlie delta echo",
            trimmed("we should ship it next week please")},
        {"echo at the start with five own words after it drops", "alpha bravo charlie delta echo we ship it now ok",
            "alpha bravo charlie delta echo", drop},
        {"echo at the end leaves six own words before it",
            "we should ship it next week then, alpha bravo charlie delta echo", "alpha bravo charlie delta echo",
            trimmed("we should ship it next week then")},
        {"the whole text is echo", "alpha bravo charlie delta echo", "alpha bravo charlie delta echo", drop},
        {"a run of exactly four in a long text does not count",
            "we should ship it next week alpha bravo charlie delta then go home", "alpha bravo charlie delta", keep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(EchoSuppression::fragmentEchoVerdict(QString::fromUtf8(c.mic), QString::fromUtf8(c.system))),
            describe(c.expected))
            << c.name;
}

// A common run inside a long microphone segment used to drop the whole segment: the user's own sentence quoting
// the other side was lost. The run is cut out and the words around it kept.
TEST(EchoSuppression, TrimVerdictKeepsTheOwnWordsAroundAnEchoInsideALongSegment)
{
    struct Case {
        const char* name;
        const char* mic;
        const char* system;
        Verdict expected;
    };
    const Case cases[] = {
        {"quoted phrase in the middle", "so I told them, thank you very much for coming, and we can start the plan now",
            "thank you very much for coming", trimmed("so I told them and we can start the plan now")},
        {"span covering most of the segment drops", "I think alpha bravo charlie delta echo foxtrot golf we go",
            "alpha bravo charlie delta echo foxtrot golf", drop},
        {"fewer than six own words around the span drops", "I think alpha bravo charlie delta echo we go",
            "alpha bravo charlie delta echo", drop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(EchoSuppression::fragmentEchoVerdict(QString::fromUtf8(c.mic), QString::fromUtf8(c.system))),
            describe(c.expected))
            << c.name;
}

TEST(EchoSuppression, PairAndJoinedVerdictWorkedExamples)
{
    // Short microphone text against a short system text: similarity 0.72 or more drops.
    EXPECT_EQ(describe(EchoSuppression::pairVerdict(
                  QStringLiteral("Sounds good to me."), QStringLiteral("sounds good to me"))),
        "drop");
    // Long microphone text: shingle containment of 0.6 drops.
    EXPECT_EQ(describe(EchoSuppression::pairVerdict(QStringLiteral("the budget review is moved to thursday afternoon"),
                  QStringLiteral("okay so the budget review is moved to thursday afternoon because of travel plans"))),
        "drop");
    EXPECT_EQ(describe(EchoSuppression::pairVerdict(
                  QStringLiteral("I will send the notes after lunch"), QStringLiteral("the weather is nice today"))),
        "keep");
    // Joined: a microphone sentence heard across two system segments.
    EXPECT_EQ(describe(EchoSuppression::joinedVerdict(QStringLiteral("we moved the launch to next friday morning"),
                  {QStringLiteral("we moved the launch"), QStringLiteral("to next friday morning")})),
        "drop");
    EXPECT_EQ(describe(EchoSuppression::joinedVerdict(QStringLiteral("we moved the launch to next friday morning"),
                  {QStringLiteral("we moved the launch to next friday morning")})),
        "keep");
    EXPECT_EQ(describe(EchoSuppression::joinedVerdict(
                  QStringLiteral("anything"), {QStringLiteral("!"), QStringLiteral("?")})),
        "keep");
}

TEST(EchoSuppression, StartOrderIsStableForEqualStarts)
{
    const QList<TranscriptSegment> segments {segment(AudioSource::system, 5, 6, "b"),
        segment(AudioSource::system, 1, 2, "a"), segment(AudioSource::system, 5, 7, "c")};
    EXPECT_EQ(EchoSuppression::startOrderedTexts(segments),
        QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(EchoSuppression, BatchPassDropsTrimsAndKeeps)
{
    // The echo's start is the far side's longer sentence, so the pair rules leave it to the fragment cut.
    TranscriptSegment trimmedMic
        = segment(AudioSource::mic, 10, 14, "charlie delta echo foxtrot golf, we should ship it next week please");
    trimmedMic.speakerIndex = 2;
    trimmedMic.speakerName = QStringLiteral("Ann");
    const QList<TranscriptSegment> input {
        segment(AudioSource::system, 0, 3, "Can everyone hear me okay"),
        segment(AudioSource::mic, 0.4, 3.2, "can everyone hear me okay?"),
        segment(AudioSource::system, 9, 12, "alpha bravo charlie delta echo foxtrot golf hotel india juliet"),
        trimmedMic,
        // Far from every system segment: never changed, even though it repeats one.
        segment(AudioSource::mic, 40, 42, "can everyone hear me okay"),
    };
    const auto output = EchoSuppression::suppress(input);
    ASSERT_EQ(output.size(), 4);
    EXPECT_EQ(output[0], input[0]);
    EXPECT_EQ(output[1], input[2]);
    EXPECT_EQ(output[2].text, QStringLiteral("we should ship it next week please"));
    EXPECT_EQ(output[2].speakerIndex, 2);
    EXPECT_FALSE(output[2].speakerName.has_value());
    EXPECT_EQ(output[3], input[4]);

    const auto summary = EchoSuppressionObservability::summarize(input, output);
    EXPECT_EQ(summary, (EchoSuppressionObservability::Summary {1, 3}));
    EXPECT_EQ(EchoSuppressionObservability::logLine(summary),
        QStringLiteral("meeting: echo suppression dropped 1 of 3 mic segments"));
}

TEST(EchoSuppression, BatchPassLeavesAListWithoutSystemSegmentsAlone)
{
    const QList<TranscriptSegment> input {
        segment(AudioSource::mic, 0, 1, "hello"), segment(AudioSource::mic, 1, 2, "")};
    EXPECT_EQ(EchoSuppression::suppress(input), input);
}
