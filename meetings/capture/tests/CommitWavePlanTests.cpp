#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(WordDiff, TokenizeSplitsAtAnyWhiteSpace)
{
    EXPECT_EQ(WordDiff::tokenize(u"  a\tb\n\nc\u2003d  "), QStringList({"a", "b", "c", "d"}));
    EXPECT_TRUE(WordDiff::tokenize(u" \n ").isEmpty());
}

TEST(CommitWavePlan, SplitFindsThePreviewAtTheEndOfTheTail)
{
    using P = std::pair<QString, QString>;
    struct Case {
        const char* tail;
        const char* preview;
        P result;
    };
    const std::vector<Case> cases = {
        {"hello there how are", "how are", {"hello there", "how are"}},
        {"hello there how are", "you", {"hello there how are", ""}},
        {"hello there how \u2026 are", "how are", {"hello there", "how are"}}, // the ellipsis word is not counted
        {"how are", "how are", {"", "how are"}},
        {"are", "how are", {"are", ""}},
        {"", "x", {"", ""}},
        {"a b", "  ", {"a b", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommitWavePlan::split(QString::fromUtf8(c.tail), QString::fromUtf8(c.preview)), c.result)
            << c.tail << " / " << c.preview;
}

TEST(WordDiff, PairsDeletionsWithTheInsertionsAfterThemAndGivesUpOnLongTexts)
{
    using K = WordDiff::Op::Kind;
    using Ops = std::vector<WordDiff::Op>;
    const struct {
        const char* old;
        const char* fresh;
        Ops ops;
    } cases[] = {
        {"a b c", "a x c", {{K::equal, "a", {}}, {K::replace, "b", "x"}, {K::equal, "c", {}}}},
        {"a b", "a", {{K::equal, "a", {}}, {K::remove, "b", {}}}},
        {"a", "a b", {{K::equal, "a", {}}, {K::insert, "b", {}}}},
        {"a b c", "x", {{K::replace, "a", "x"}, {K::remove, "b", {}}, {K::remove, "c", {}}}},
        {"a", "x y z", {{K::replace, "a", "x"}, {K::insert, "y", {}}, {K::insert, "z", {}}}},
        {"", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WordDiff::diff(QString::fromUtf8(c.old), QString::fromUtf8(c.fresh)), c.ops) << c.old;

    QStringList many;
    for (int i = 0; i < 401; ++i)
        many.append(QStringLiteral("w%1").arg(i));
    const Ops whole = WordDiff::diff(many.join(QLatin1Char(' ')), QStringLiteral("short  text"));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole.front(), (WordDiff::Op {K::replace, many.join(QLatin1Char(' ')), "short text"}));
}

TEST(CommitWavePlan, PromotionNamesTheProvisionalWordsTheFinalTextTookOver)
{
    const CommitWavePlan::Promotion p = CommitWavePlan::promote(
        QStringLiteral("the meting is at noon"), QStringLiteral("the meeting is at noon today"));
    const std::vector<CommitWavePlan::PromotedWord> words = {
        {"p0", "the", false}, {"p1", "meeting", true}, {"p2", "is", false}, {"p3", "at", false}, {"p4", "noon", false}};
    EXPECT_EQ(p.words, words);
    EXPECT_EQ(p.insertedTexts, QStringList {QStringLiteral("today")});
    EXPECT_TRUE(p.removedIDs.isEmpty());

    const CommitWavePlan::Promotion dropped
        = CommitWavePlan::promote(QStringLiteral("so um we ship"), QStringLiteral("so we ship"));
    EXPECT_EQ(dropped.removedIDs, QStringList {QStringLiteral("p1")});
    EXPECT_EQ(dropped.words.back(), (CommitWavePlan::PromotedWord {"p3", "ship", false}));
    EXPECT_EQ(CommitWavePlan::promote({}, {}), CommitWavePlan::Promotion {});
}

TEST(CommitWavePlan, WaveDelaysAreLinearInTheWordIndex)
{
    EXPECT_EQ(CommitWavePlan::waveSchedule(3, 0.04, 0.5), (std::vector<double> {0, 0.04, 0.08}));
    EXPECT_TRUE(CommitWavePlan::waveSchedule(0, 0.04, 0.5).empty());
    EXPECT_TRUE(CommitWavePlan::waveSchedule(-2, 0.04, 0.5).empty());
}

TEST(CommitWavePlan, TailTransitionTellsGrowthRewritesJumpsAndPromotions)
{
    using K = CommitWavePlan::Transition::Kind;
    const struct {
        const char* name;
        const char* previousTail;
        const char* previousCommitted;
        const char* newTail;
        const char* newCommitted;
        CommitWavePlan::Transition result;
    } cases[] = {
        {"the tail grows", "hel", "We met.", "hello", "We met.", {K::steady, {}}},
        {"the tail is rewritten", "hello", "We met.", "yellow", "We met.", {K::rewrite, {}}},
        {"no tail before", "", "We met.", "yellow", "We met.", {K::steady, {}}},
        {"the tail becomes final", "hello word", "We met.", "", "We met. hello world",
            {K::promote, {"hello", "world"}}},
        {"committed grows by blanks only", "hello", "We met.", "", "We met. \t", {K::jump, {}}},
        {"committed grows with no tail before", "", "We met.", "", "We met. Then", {K::steady, {}}},
        {"committed shrinks", "hello", "We met. Then", "", "We met.", {K::jump, {}}},
        {"committed changes", "hello", "We met.", "", "We sat.", {K::jump, {}}},
    };
    for (const auto& c : cases) {
        const CommitWavePlan::Transition t = CommitWavePlan::tailTransition(QString::fromUtf8(c.previousTail),
            QString::fromUtf8(c.previousCommitted), QString::fromUtf8(c.newTail), QString::fromUtf8(c.newCommitted));
        EXPECT_EQ(t, c.result) << c.name;
    }
}
