#include "editor/text/ConcealmentMap.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
ConcealmentMap mapOf(int length, std::initializer_list<std::pair<int, int>> spans)
{
    ConcealmentMap map;
    map.setSourceLength(length);
    for (auto [start, len] : spans)
        map.addConcealed(start, len);
    return map;
}
} // namespace

TEST(ConcealmentMap, MapsSourceToDisplayAndBackOnAWorkedExample)
{
    // "a**b**c": the two delimiter runs are concealed, "abc" is displayed.
    const ConcealmentMap map = mapOf(7, {{1, 2}, {4, 2}});
    EXPECT_EQ(map.displayLength(), 3);
    const int display[] = {0, 1, 1, 1, 2, 2, 2, 3};
    for (int s = 0; s <= 7; ++s)
        EXPECT_EQ(map.toDisplay(s), display[s]) << s;
    EXPECT_EQ(map.toSource(1, Affinity::upstream), 1); // right after "a"
    EXPECT_EQ(map.toSource(1, Affinity::downstream), 3); // right before "b"
    EXPECT_EQ(map.toSource(2, Affinity::upstream), 4);
    EXPECT_EQ(map.toSource(2, Affinity::downstream), 6);
    EXPECT_EQ(map.toSource(3, Affinity::downstream), 7);
    EXPECT_TRUE(map.isConcealed(2));
    EXPECT_FALSE(map.isConcealed(3));
}

TEST(ConcealmentMap, RoundTripsForEveryPositionOfEveryShape)
{
    const ConcealmentMap maps[] = {
        mapOf(0, {}),
        mapOf(5, {}),
        mapOf(5, {{0, 5}}), // all concealed
        mapOf(8, {{0, 3}}), // "## Title"
        mapOf(10, {{0, 2}, {8, 2}}), // "**bold**" with trailing run
        mapOf(12, {{1, 1}, {2, 1}, {5, 3}}), // adjacent spans join
        mapOf(9, {{8, 1}}),
    };
    for (const auto& map : maps) {
        // Display positions come back unchanged through either affinity.
        for (int d = 0; d <= map.displayLength(); ++d) {
            EXPECT_EQ(map.toDisplay(map.toSource(d, Affinity::upstream)), d);
            EXPECT_EQ(map.toDisplay(map.toSource(d, Affinity::downstream)), d);
            EXPECT_LE(map.toSource(d, Affinity::upstream), map.toSource(d, Affinity::downstream));
        }
        for (int s = 0; s <= map.sourceLength(); ++s) {
            const int d = map.toDisplay(s);
            // Every source position lies between the two ends of its display position...
            EXPECT_LE(map.toSource(d, Affinity::upstream), s);
            EXPECT_GE(map.toSource(d, Affinity::downstream), s);
            // ... and a position before a visible character comes back exactly.
            if (s < map.sourceLength() && !map.isConcealed(s)) {
                EXPECT_EQ(map.toSource(d, Affinity::downstream), s);
            }
        }
    }
    EXPECT_EQ(mapOf(12, {{1, 1}, {2, 1}, {5, 3}}).spans().size(), 2u);
}

TEST(ConcealmentMap, ClampsPositionsOutsideTheParagraph)
{
    const ConcealmentMap map = mapOf(4, {{1, 1}});
    EXPECT_EQ(map.toDisplay(-3), 0);
    EXPECT_EQ(map.toDisplay(99), 3);
    EXPECT_EQ(map.toSource(99, Affinity::downstream), 4);
    EXPECT_EQ(map.toSource(-1, Affinity::upstream), 0);
}
