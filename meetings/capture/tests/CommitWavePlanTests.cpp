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
