#include "meetings/companion/CompanionTranscriptSearch.h"
#include "meetings/companion/TextFold.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(CompanionTranscriptSearch, MatchesWholeParagraphsIgnoringCaseAndAccents)
{
    const QStringList lines = {s("Me: the Café opens"), s("Me: at nine"), s("Them: no"), s("Them: coffee?")};
    EXPECT_EQ(CompanionTranscriptSearch::filterIndices(lines, s("  cafe ")), QList<int>({0, 1}));
    EXPECT_EQ(CompanionTranscriptSearch::filterIndices(lines, s("opens at")), QList<int>({0, 1})); // across lines
    EXPECT_TRUE(CompanionTranscriptSearch::filterIndices(lines, s("Them")).isEmpty()); // labels never match
    EXPECT_EQ(CompanionTranscriptSearch::filter(lines, s("COFFEE")), QStringList({s("Them: no"), s("Them: coffee?")}));
    EXPECT_EQ(CompanionTranscriptSearch::filterIndices(lines, s(" ")), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(CompanionTranscriptSearch::matchingParagraphCount(lines, s("")), 2);
    EXPECT_EQ(CompanionTranscriptSearch::matchingParagraphCount(lines, s("o")), 2);
    EXPECT_EQ(CompanionTranscriptSearch::matchingParagraphCount({}, s("o")), 0);
    EXPECT_TRUE(CompanionTranscriptSearch::filterIndices({}, s("o")).isEmpty());
}

TEST(CompanionTranscriptSearch, SummaryCountsMatchesInFixedEnglish)
{
    EXPECT_EQ(CompanionTranscriptSearch::matchSummary(3, s("   ")), std::nullopt);
    EXPECT_EQ(CompanionTranscriptSearch::matchSummary(1, s("x")), s("1 match"));
    EXPECT_EQ(CompanionTranscriptSearch::matchSummary(0, s("x")), s("0 matches"));
    EXPECT_EQ(CompanionTranscriptSearch::matchSummary(7, s("x")), s("7 matches"));
}

// Ranges come back in the original text: an accent after a matched letter is part of the match whether it is
// precomposed or a combining mark, and nothing before the match moves its offset.
TEST(TextFold, FindsRangesInTheOriginalText)
{
    using R = TextFold::Range;
    EXPECT_EQ(TextFold(s("Le Café")).find(s("cafe")), QList<R>({{3, 4}}));
    EXPECT_EQ(TextFold(s("Le Cafe\u0301!")).find(s("CAFÉ")), QList<R>({{3, 5}}));
    EXPECT_EQ(TextFold(s("résumé RÉSUMÉ")).find(s("Resume")), QList<R>({{0, 6}, {7, 6}}));
    EXPECT_EQ(TextFold(s("aaaa")).find(s("aa")), QList<R>({{0, 2}, {2, 2}}));
    EXPECT_EQ(TextFold(s("👍🏽 ok Straße")).find(s("ok")), QList<R>({{5, 2}}));
    EXPECT_EQ(TextFold(s("Straße")).find(s("STRAßE")), QList<R>({{0, 6}}));
    EXPECT_TRUE(TextFold(s("resume")).find(s("re sume")).isEmpty());
    EXPECT_TRUE(TextFold(s("abc")).find(s("")).isEmpty());
    EXPECT_TRUE(TextFold(s("abc")).find(s("\u0301")).isEmpty());
}
