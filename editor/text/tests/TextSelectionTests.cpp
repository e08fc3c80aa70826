#include "editor/text/TextSelection.h"

#include <gtest/gtest.h>

using namespace tollvane;

// Shift moves the head: the range spans anchor and head in either order, inside the text.
TEST(TextSelection, SpanningKeepsTheAnchorAndClampsToTheText)
{
    const TextSelection backwards = TextSelection::spanning(8, 3, 10, Affinity::upstream);
    EXPECT_EQ(backwards.range, TextRange(3, 5));
    EXPECT_EQ(backwards.anchor, 8);
    EXPECT_EQ(backwards.head, 3);
    EXPECT_EQ(backwards.affinity, Affinity::upstream);
    const TextSelection past = TextSelection::spanning(4, 40, 10, Affinity::downstream);
    EXPECT_EQ(past.range, TextRange(4, 6));
    EXPECT_EQ(past.head, 10);
}

// A range set again as it stands keeps the direction it was extended in; any other range starts afresh.
TEST(TextSelection, SettingARangeKeepsAnExtensionsDirection)
{
    const TextSelection extended = TextSelection::spanning(8, 3, 10, Affinity::downstream);
    const TextSelection same = extended.withRange(TextRange(3, 5), 10, Affinity::downstream);
    EXPECT_EQ(same.anchor, 8);
    EXPECT_EQ(same.head, 3);
    const TextSelection other = extended.withRange(TextRange(1, 2), 10, Affinity::upstream);
    EXPECT_EQ(other.range, TextRange(1, 2));
    EXPECT_EQ(other.anchor, 1);
    EXPECT_EQ(other.head, 3);
    EXPECT_EQ(other.affinity, Affinity::upstream);
    const TextSelection clamped = extended.withRange(TextRange(9, 5), 10, Affinity::downstream);
    EXPECT_EQ(clamped.range, TextRange(9, 1));
}
