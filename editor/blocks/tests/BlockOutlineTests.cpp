#include "editor/blocks/BlockOutline.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
using K = BlockKind;
struct OutlineCase {
    const char16_t* text;
    std::vector<std::tuple<int, int, K>> spans;
};
} // namespace

TEST(BlockOutline, WorkedExamplesTable)
{
    const std::vector<OutlineCase> cases {
        {u"", {{0, 1, K::blank}}},
        {u"Hello\n", {{0, 1, K::text}, {1, 2, K::blank}}},
        {u"```\na\nb\n```", {{0, 1, K::code}, {1, 2, K::code}, {2, 3, K::code}, {3, 4, K::code}}},
        {u"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n", {{0, 4, K::table}, {4, 5, K::blank}}},
        {u"<!-- tollvane:table {} -->\n| a | b |\n|---|---|\n| 1 | 2 |", {{0, 1, K::blank}, {1, 4, K::table}}},
        {u"- [ ] t\n- b\n1. n\n### h\n![[a.png]]\n![[f.pdf]]\n---",
            {{0, 1, K::list}, {1, 2, K::list}, {2, 3, K::list}, {3, 4, K::heading}, {4, 5, K::image}, {5, 6, K::image},
                {6, 7, K::divider}}},
    };
    for (const auto& c : cases) {
        const auto spans = BlockOutline::build(QString::fromUtf16(c.text));
        ASSERT_EQ(spans.size(), c.spans.size()) << QString::fromUtf16(c.text).toStdString();
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].index, int(i));
            EXPECT_EQ(spans[i].lineRange.lowerBound, std::get<0>(c.spans[i]));
            EXPECT_EQ(spans[i].lineRange.upperBound, std::get<1>(c.spans[i]));
            EXPECT_EQ(spans[i].kind, std::get<2>(c.spans[i]));
        }
    }
}

TEST(BlockOutline, CacheRebuildsOnlyWhenTheTextChanges)
{
    BlockOutlineCache cache;
    const QString a = u"a\nb"_qs;
    cache.outline(a, 1);
    cache.outline(a, 1);
    EXPECT_EQ(cache.buildCount(), 1);
    // A stale generation with another text must not hand out the old outline.
    EXPECT_EQ(cache.outline(u"a\n\nb\nc"_qs, 1).size(), 4u);
    EXPECT_EQ(cache.buildCount(), 2);
}

TEST(QuoteRunProjection, CalloutsAndQuoteRunsOfTwoOrMore)
{
    const QString text = u"p\n> [!note] T\n> body\n> more\n\n> one\n\n> a\n> b"_qs;
    const auto runs = QuoteRunProjection::spanRanges(text);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (LineRange {1, 4}));
    EXPECT_EQ(runs[1], (LineRange {7, 9}));
    EXPECT_EQ(QuoteRunProjection::runLineRange(text, 2), (LineRange {1, 4}));
    EXPECT_FALSE(QuoteRunProjection::runLineRange(text, 5));
}
