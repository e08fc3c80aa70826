#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/BlockSelection.h"

#include <gtest/gtest.h>

using namespace tollvane;
using S = BlockSelection::State;
using E = BlockSelection::Event;
using D = BlockSelection::Direction;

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

TEST(BlockSelection, TransitionTable)
{
    struct Case {
        S from;
        E event;
        int n;
        S want;
    };
    const std::vector<Case> cases {
        {S::none(), E::escape(3), 10, S::blocks({3}, 3)},
        {S::blocks({3}, 3), E::escape(3), 10, S::none()},
        {S::textCaret(), E::commandA(2), 5, S::textRange()},
        {S::textRange(), E::commandA(2), 5, S::blocks({0, 1, 2, 3, 4}, 2)},
        {S::blocks({0, 1, 2, 3, 4}, 2), E::commandA(0), 5, S::blocks({0, 1, 2, 3, 4}, 2)},
        {S::blocks({2, 3, 4}, 2), E::shiftArrow(D::up), 10, S::blocks({2, 3}, 2)},
        {S::blocks({2, 3, 4}, 2), E::shiftArrow(D::down), 10, S::blocks({2, 3, 4, 5}, 2)},
        {S::blocks({2, 3, 4}, 2), E::arrow(D::down), 10, S::blocks({5}, 5)},
        {S::blocks({2, 3, 4}, 2), E::arrow(D::up), 10, S::blocks({1}, 1)},
        {S::blocks({4}, 4), E::shiftArrow(D::up), 10, S::blocks({3, 4}, 4)},
        {S::blocks({3, 4}, 4), E::shiftArrow(D::down), 10, S::blocks({4}, 4)},
        {S::blocks({9}, 9), E::arrow(D::down), 10, S::blocks({9}, 9)},
        {S::blocks({0}, 0), E::arrow(D::up), 10, S::blocks({0}, 0)},
        {S::blocks({4}, 4), E::commandShiftClick(4, 4), 10, S::none()},
        {S::textCaret(), E::shiftClick(2, 2), 10, S::textRange()},
        {S::textCaret(), E::shiftClick(5, 2), 10, S::blocks({2, 3, 4, 5}, 2)},
        {S::blocks({2, 4}, 2), E::commandShiftClick(2, 0), 10, S::blocks({4}, 4)},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(BlockSelection::transition(cases[i].from, cases[i].event, cases[i].n), cases[i].want) << "case " << i;
}

TEST(BlockSelection, StaleSelectionIndexingPastTheOutlineIsDropped)
{
    // A selection made before the note shrank: indices at or above the count go before the transition.
    EXPECT_EQ(BlockSelection::transition(S::blocks({1, 7, 8}, 8), E::arrow(D::down), 3), S::blocks({2}, 2));
    EXPECT_EQ(BlockSelection::transition(S::blocks({7, 8}, 7), E::shiftArrow(D::up), 3), S::none());
    EXPECT_EQ(BlockSelection::sanitized(S::blocks({0, 5}, 5), 3), S::blocks({0}, 0));
}

TEST(BlockSelectionOps, TypingOverNonContiguousBlocksKeepsTheUnselectedBlocks)
{
    const QStringList lines = L({"a", "b", "c", "d", "e", "f"});
    const auto s = spansOf(lines);
    const auto out = BlockSelectionOps::typedReplacement(lines, {s[5].lineRange, s[2].lineRange}, u"x"_qs);
    EXPECT_EQ(out, L({"a", "b", "x", "d", "e"}));
    EXPECT_EQ(BlockSelectionOps::typedReplacement(lines, {s[1].lineRange, s[2].lineRange}, u"y"_qs),
        L({"a", "y", "d", "e", "f"}));
    EXPECT_FALSE(BlockSelectionOps::typedReplacement(lines, {}, u"x"_qs));
}

TEST(BlockSelectionOps, DeleteTablesWithTheirComment)
{
    const QStringList lines = L({"p", "| a | b |", "|---|---|", "| 1 | 2 |", "<!-- tollvane:table {\"x\":1} -->", "q"});
    const auto s = spansOf(lines);
    EXPECT_EQ(BlockSelectionOps::deleteBlocks(lines, s, {1}), L({"p", "q"}));
    EXPECT_EQ(BlockSelectionOps::deleteBlocks(lines, s, {1, 2}), L({"p", "q"}));
    EXPECT_FALSE(BlockSelectionOps::deleteBlocks(lines, s, {9}));
}

TEST(BlockSelectionOps, MovesKeepTogglesAndFencesWhole)
{
    const QStringList lines = L({"a", "<details>", "<summary>T</summary>", "body", "</details>", "z"});
    const auto s = spansOf(lines);
    const auto up = BlockSelectionOps::moveSelection(lines, s, {2}, D::up);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->lines, L({"<details>", "<summary>T</summary>", "body", "</details>", "a", "z"}));
    EXPECT_EQ(up->newIndices, (QSet<int> {0}));
    EXPECT_FALSE(BlockSelectionOps::moveSelection(lines, s, {0}, D::up));

    const QStringList f = L({"a", "b", "```", "x", "```", "c"});
    const auto fs = spansOf(f);
    const auto r = BlockSelectionOps::moveContiguousBlocks(f, fs, {0}, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lines, L({"b", "a", "```", "x", "```", "c"}));
    EXPECT_FALSE(BlockSelectionOps::moveContiguousBlocks(f, fs, {0, 2}, 5));
}

TEST(BlockSelectionOps, DuplicateIndentMarkdown)
{
    const QStringList t = L({"<details>", "<summary>T</summary>", "b", "</details>", "z"});
    const auto dup = BlockSelectionOps::duplicateBlocks(t, spansOf(t), {1});
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->lines.mid(4, 4), t.mid(0, 4));
    EXPECT_TRUE(dup->newIndices.contains(4));

    const QStringList lines = L({"", "   x", "y"});
    const auto s = spansOf(lines);
    EXPECT_EQ(BlockSelectionOps::indentSelection(lines, s, {0}, false), L({"  ", "   x", "y"}));
    EXPECT_EQ(BlockSelectionOps::indentSelection(lines, s, {1}, true), L({"", " x", "y"}));
    EXPECT_FALSE(BlockSelectionOps::indentSelection(lines, s, {2}, true));
    EXPECT_EQ(BlockSelectionOps::markdownForSelection(lines, s, {2, 1}), u"   x\ny\n"_qs);
    EXPECT_EQ(BlockSelectionOps::remapCollapsedAfterDuplicate({0, 1, 3}, 1, 2), (QSet<int> {0, 1, 3, 5}));
}
