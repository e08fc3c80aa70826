#include "editor/blocks/BlockMove.h"
#include "editor/blocks/BlockOutline.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
QStringList L(std::initializer_list<const char*> l)
{
    QStringList out;
    for (auto s : l)
        out << QString::fromUtf8(s);
    return out;
}
std::vector<BlockSpan> spansOf(const QStringList& lines) { return BlockOutline::build(lines.join(u'\n')); }
} // namespace

TEST(BlockMove, MovesToGapsTable)
{
    const QStringList lines = L({"a", "b", "c"});
    const auto s = spansOf(lines);
    struct Case {
        int from, to;
        std::optional<QStringList> want;
    };
    const std::vector<Case> cases {
        {2, 2, std::nullopt}, {2, 3, std::nullopt}, {2, 0, L({"c", "a", "b"})}, {0, 3, L({"b", "c", "a"})},
        {0, 4, std::nullopt}, {3, 0, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(BlockMove::move(lines, s, c.from, c.to), c.want) << c.from << "->" << c.to;
    // Spans that do not tile the lines refuse.
    auto broken = s;
    broken.back().lineRange.upperBound = 2;
    EXPECT_FALSE(BlockMove::move(lines, broken, 0, 3));
}

TEST(BlockMove, ReportsTheMovedFirstLine)
{
    const QStringList lines = L({"a", "b", "c"});
    EXPECT_EQ(BlockMove::moveReportingLine(lines, spansOf(lines), 2, 0)->movedFirstLine, 0);
    const std::vector<BlockSpan> two {{0, {0, 2}, BlockKind::text}, {1, {2, 3}, BlockKind::text}, {2, {3, 4}, BlockKind::text}};
    EXPECT_EQ(BlockMove::moveReportingLine(L({"a", "a2", "b", "c"}), two, 0, 3)->movedFirstLine, 2);
}

TEST(BlockMove, FenceAndToggleUnits)
{
    const QStringList fenced = L({"p", "```", "x", "y", "```", "q"});
    const auto r = BlockMove::fenceSpanRanges(fenced, spansOf(fenced));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (LineRange {1, 5}));
    const QStringList open = L({"a", "b", "c", "d", "e", "```", "z"});
    EXPECT_EQ(BlockMove::fenceSpanRanges(open, spansOf(open)).back(), (LineRange {5, 7}));

    const QStringList toggle = L({"<details>", "<summary>T</summary>", "```", "code", "```", "</details>", "after"});
    const auto s = spansOf(toggle);
    const auto logical = BlockMove::logicalBlocks(toggle, s, BlockMove::toggleSpanRanges(toggle, s));
    ASSERT_EQ(logical.spans.size(), 2u);
    EXPECT_EQ(logical.spans[0].lineRange, (LineRange {0, 6}));
}

TEST(BlockMove, SnapGapOutOfFences)
{
    const std::vector<LineRange> fences {{5, 9}};
    EXPECT_EQ(BlockMove::snapFenceGap(6, std::nullopt, fences), 5);
    EXPECT_EQ(BlockMove::snapFenceGap(7, std::nullopt, fences), 5); // tie goes before the fence
    EXPECT_EQ(BlockMove::snapFenceGap(8, std::nullopt, fences), 9);
    EXPECT_FALSE(BlockMove::snapFenceGap(5, LineRange {5, 9}, fences));
    EXPECT_FALSE(BlockMove::snapFenceGap(9, LineRange {5, 9}, fences));
}

TEST(BlockMove, TableDeleteTakesItsComment)
{
    const QStringList below = L({"| a | b |", "|---|---|", "| 1 | 2 |", "<!-- tollvane:table {\"x\":1} -->", "p"});
    EXPECT_EQ(BlockEdit::delete_(below, spansOf(below), 0), L({"p"}));
    const QStringList above = L({"<!-- tollvane:table {\"x\":1} -->", "| a | b |", "|---|---|", "| 1 | 2 |", "p"});
    EXPECT_EQ(BlockEdit::delete_(above, spansOf(above), 1), L({"p"}));
}

TEST(BlockMove, DragSetAndRemaps)
{
    EXPECT_EQ(BlockDragSet::forDrag(4, {2, 3, 4}), (QSet<int> {2, 3, 4}));
    EXPECT_EQ(BlockDragSet::forDrag(4, {2, 4}), (QSet<int> {4}));
    EXPECT_EQ(BlockDragSet::forDrag(4, {1, 2}), (QSet<int> {4}));
    EXPECT_EQ(BlockMove::remapAfterMove({0, 2}, 0, 2), (QSet<int> {2, 1}));
    EXPECT_EQ(BlockMove::remapCollapsedAfterDelete({0, 2, 3}, 2), (QSet<int> {0, 2}));
}

TEST(BlockInsertion, SnippetsTable)
{
    struct Case {
        const char* text;
        int caret;
        BlockInsertion::Kind kind;
        const char* want;
        int wantCaret;
    };
    const std::vector<Case> cases {
        {"text", 0, BlockInsertion::Kind::h2, "## text", 3},
        {"text", 2, BlockInsertion::Kind::h2, "text\n## ", 8},
        {"a", 1, BlockInsertion::Kind::codeFence, "a\n```\n\n```", 6},
        {"", 0, BlockInsertion::Kind::divider, "---\n\n", 4},
    };
    for (const auto& c : cases) {
        const auto r = BlockInsertion::apply(QString::fromUtf8(c.text), c.caret, c.kind);
        EXPECT_EQ(r.newText, QString::fromUtf8(c.want));
        EXPECT_EQ(r.newCaretLocation, c.wantCaret) << c.want;
    }
}

TEST(BlockPaste, PlansOnlyBlocksOrSeveralLines)
{
    EXPECT_FALSE(BlockPaste::plan(std::nullopt, u"one line"_qs, 0));
    EXPECT_EQ(BlockPaste::plan(std::nullopt, u"a\nb"_qs, 5)->text, u"a\nb\n"_qs);
    EXPECT_EQ(BlockPaste::plan(u"x\n"_qs, std::nullopt, 3), (BlockPaste::Plan {3, u"x\n"_qs}));
}
