#include "editor/textview2/ViewportStylePlan.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Cover = ViewportStylePlan::Cover;

namespace {

struct PendingCase {
    const char* name;
    TextRange window;
    Cover styled;
    Cover expected;
};

TEST(ViewportStylePlan, PendingLeavesOnlyUncoveredParts)
{
    const PendingCase cases[] = {
        {"empty list: the whole window", {0, 50}, {}, {{0, 50}}},
        {"covered window: nothing", {10, 20}, {{0, 100}}, {}},
        {"empty window", {10, 0}, {}, {}},
        {"a member starting before only moves the cursor", {10, 20}, {{0, 15}}, {{15, 15}}},
        {"unsorted, overlapping members", {0, 100}, {{80, 40}, {10, 10}, {15, 20}}, {{0, 10}, {35, 45}}},
        {"member past the window", {0, 10}, {{20, 5}}, {{0, 10}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewportStylePlan::pending(c.window, c.styled), c.expected) << c.name;
}

struct MergeCase {
    const char* name;
    TextRange range;
    Cover cover;
    Cover expected;
};

TEST(ViewportStylePlan, MergeSortsAndJoinsTouchingMembers)
{
    const MergeCase cases[] = {
        {"touching ranges join", {20, 5}, {{10, 10}}, {{10, 15}}},
        {"an empty range changes nothing, even unsorted", {5, 0}, {{30, 5}, {0, 5}}, {{30, 5}, {0, 5}}},
        {"a range bridging two members", {4, 30}, {{0, 5}, {30, 10}}, {{0, 40}}},
        {"apart members stay apart", {50, 5}, {{0, 5}}, {{0, 5}, {50, 5}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewportStylePlan::merge(c.range, c.cover), c.expected) << c.name;
}

struct ShiftCase {
    const char* name;
    Cover cover;
    TextRange edited;
    int delta;
    Cover expected;
};

TEST(ViewportStylePlan, ShiftDropsTheEditedStretchAndMovesTheRest)
{
    const ShiftCase cases[] = {
        {"an insertion is uncovered", {{0, 100}}, {40, 5}, 5, {{0, 40}, {45, 60}}},
        {"a deletion joins head and tail", {{0, 100}}, {40, 0}, -10, {{0, 90}}},
        {"a replacement inside a member", {{0, 100}}, {40, 3}, 0, {{0, 40}, {43, 57}}},
        {"edited length minus delta negative: an empty stretch", {{0, 100}}, {40, 2}, 5, {{0, 40}, {45, 60}}},
        {"members after the edit move", {{0, 10}, {50, 10}}, {20, 4}, 4, {{0, 10}, {54, 10}}},
        {"an empty list", {}, {0, 3}, 3, {}},
        {"a member wholly inside the edit goes", {{10, 5}}, {8, 10}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewportStylePlan::shift(c.cover, c.edited, c.delta), c.expected) << c.name;
}

TEST(ViewportStylePlan, SubtractTakesABandOutOfTheCover)
{
    EXPECT_EQ(ViewportStylePlan::subtract({10, 20}, {{0, 100}}), (Cover {{0, 10}, {30, 70}}));
    EXPECT_EQ(ViewportStylePlan::subtract({0, 100}, {{10, 20}}), Cover {});
    EXPECT_EQ(ViewportStylePlan::subtract({50, 10}, {{0, 10}}), (Cover {{0, 10}}));
}

} // namespace
