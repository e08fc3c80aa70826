#include "packages/KlavonKit/KlavonText/CustomWordMatcher.h"

#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using klavon::CustomWordMatcher;

namespace {

struct CorrectionCase {
    const char* name;
    QString text;
    QStringList terms;
    QStringList realWords;
    QString expected;
};

void PrintTo(const CorrectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomWordMatcherCorrects : public ::testing::TestWithParam<CorrectionCase> { };

TEST_P(CustomWordMatcherCorrects, AsTheWorkedExamplesSay)
{
    const CorrectionCase& c = GetParam();
    const auto guard = CustomWordMatcher::wordListGuard(c.realWords);
    EXPECT_EQ(CustomWordMatcher::correct(c.text, c.terms, guard), c.expected);
}

const QStringList kWords = {"my", "repo", "open", "api", "update", "rocks", "cloud", "code", "use", "daily", "apple"};

INSTANTIATE_TEST_SUITE_P(Examples, CustomWordMatcherCorrects,
    ::testing::Values(CorrectionCase {"EmptyText", "", {"Kubernetes"}, kWords, ""},
        CorrectionCase {"NoTerms", "kubernetis", {}, kWords, "kubernetis"},
        CorrectionCase {"NoWords", "...", {"Kubernetes"}, kWords, "..."},
        CorrectionCase {
            "KeepsPunctuationAndSpacing", "I use kubernetis daily.", {"Kubernetes"}, kWords, "I use Kubernetes daily."},
        CorrectionCase {"RejoinsCamelCase", "my git hub repo", {"GitHub"}, kWords, "my GitHub repo"},
        CorrectionCase {"NoBoundaryNoRejoin", "git hub", {"Github"}, kWords, "git hub"},
        CorrectionCase {"SplitMustMatchBoundary", "gi thub", {"GitHub"}, kWords, "gi thub"},
        CorrectionCase {"NarrowerWindowWins", "open ai api", {"OpenAI"}, kWords, "OpenAI api"},
        CorrectionCase {"MacOS", "mac os update", {"macOS"}, kWords, "macOS update"},
        CorrectionCase {"LongerTermFirst", "claude code rocks", {"Code", "Claude Code"}, kWords, "Claude Code rocks"},
        CorrectionCase {
            "CaseOnlyDifferenceReplaced", "Kubernetis, kubernetes", {"Kubernetes"}, kWords, "Kubernetes, Kubernetes"},
        CorrectionCase {"RealWordProtected", "apple", {"Apple"}, kWords, "apple"},
        CorrectionCase {"BelowThresholdStays", "cloud code", {"Claude Code"}, {"code"}, "cloud code"},
        CorrectionCase {"PrefixReachesThreshold", "post", {"postgres"}, {}, "postgres"},
        CorrectionCase {"PrefixProtectedByGuard", "post", {"postgres"}, {"post"}, "post"},
        CorrectionCase {"SeparatorsOnlyTermIgnored", "a - b", {" - "}, {}, "a - b"},
        CorrectionCase {"MultiWordKeepsHeardSeparator", "ask anna  smith", {"Anna Smith"}, {"ask"}, "ask Anna  Smith"},
        CorrectionCase {"FuzzyRejoin", "push to git hup now", {"GitHub"}, {"push", "to", "now"}, "push to GitHub now"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CustomWordMatcher, ReplacedWordsAreNotReplacedAgain)
{
    // "Anna Smith" takes both words; the one-word "Smithe" may not take "smith" afterwards.
    const auto guard = CustomWordMatcher::wordListGuard({});
    EXPECT_EQ(CustomWordMatcher::correct("anna smith", {"Smithe", "Anna Smith"}, guard), "Anna Smith");
}

TEST(CustomWordMatcher, RealRejoinedSpellingIsOnlyMatchedExactly)
{
    // "githob" is a fuzzy rejoin of "GitHub" (0.93 against 0.92) unless the guard calls it a real word.
    EXPECT_EQ(
        CustomWordMatcher::correct("git hob", {"GitHub"}, CustomWordMatcher::wordListGuard({"githob"})), "git hob");
    EXPECT_EQ(CustomWordMatcher::correct("git hob", {"GitHub"}, CustomWordMatcher::wordListGuard({})), "GitHub");
}

TEST(CustomWordMatcher, GuardSeesRejoinedSpellingLowerCased)
{
    QStringList asked;
    const auto guard = [&](const QString& w) {
        asked.append(w);
        return false;
    };
    CustomWordMatcher::correct("Git Bub", {"GitHub"}, guard);
    EXPECT_TRUE(asked.contains("gitbub"));
}

TEST(CustomWordMatcher, ComparesUserPerceivedCharacters)
{
    // "e" with a combining acute is one character: "café" against "cafe\u0301" differ in one
    // character, not two code points.
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    EXPECT_EQ(CustomWordMatcher::threshold(decomposed), CustomWordMatcher::threshold("cafe"));
    EXPECT_EQ(CustomWordMatcher::camelCaseBoundaries(QString::fromUtf8("e\u0301Tude")), QSet<int>({1}));
}

TEST(CustomWordMatcher, CamelCaseBoundaries)
{
    const std::vector<std::pair<QString, QSet<int>>> cases = {{"GitHub", {3}}, {"iPhone", {1}}, {"macOS", {3}},
        {"OpenAI", {4}}, {"HTMLParser", {4}}, {"PostgreSQL", {7}}, {"Kubernetes", {}}, {"A", {}}, {"", {}}};
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(CustomWordMatcher::camelCaseBoundaries(word), expected) << word.toStdString();
}

TEST(CustomWordMatcher, ThresholdFallsWithTermLength)
{
    EXPECT_DOUBLE_EQ(CustomWordMatcher::threshold("abc"), 0.95);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::threshold("Kubernetes"), 0.88);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::threshold("Claude Code"), 0.87);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::threshold(QString(28, 'x')), 0.7);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::threshold(QString(60, 'x')), 0.7);
}

TEST(CustomWordMatcher, SimilarityOfTheWorkedPairs)
{
    EXPECT_NEAR(CustomWordMatcher::similarity("kubernetis", "kubernetes"), 0.96, 1e-9);
    EXPECT_NEAR(CustomWordMatcher::similarity("cloud", "claude"), 0.858, 0.001);
    EXPECT_NEAR(CustomWordMatcher::similarity("post", "postgres"), 0.9, 1e-9);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::similarity("a", ""), 0.0);
    EXPECT_DOUBLE_EQ(CustomWordMatcher::similarity("abc", "xyz"), 0.0);
    // Transpositions count half: "martha"/"marhta" is the textbook 0.961.
    EXPECT_NEAR(CustomWordMatcher::similarity("martha", "marhta"), 0.9611, 0.0001);
}

TEST(CustomWordMatcher, WordListGuardIgnoresCase)
{
    const auto guard = CustomWordMatcher::wordListGuard({"Apple", "code"});
    EXPECT_TRUE(guard("apple"));
    EXPECT_TRUE(guard("CODE"));
    EXPECT_FALSE(guard("pear"));
}

} // namespace
