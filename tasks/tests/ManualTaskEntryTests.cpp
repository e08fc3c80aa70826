#include "tasks/ManualTaskEntry.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(ManualTaskEntry, StartsAMissingOrEmptyNoteWithItsFrontMatter)
{
    const QString expected = "---\ntitle: \"Manual 'action' items\"\ntype: task\ncreated: 2025-01-02T03:04:05Z\n"
                             "source: marrowbeck\n---\n- [ ] Call Ann\n";
    EXPECT_EQ(ManualTaskEntry::insertingLine(
                  "- [ ] Call Ann", std::nullopt, "Manual \"action\" items", "2025-01-02T03:04:05Z"),
        expected);
    EXPECT_EQ(
        ManualTaskEntry::insertingLine("- [ ] Call Ann", QString(), "Manual \"action\" items", "2025-01-02T03:04:05Z"),
        expected);
}

TEST(ManualTaskEntry, AppendsToAnExistingNoteOnALineOfItsOwn)
{
    EXPECT_EQ(ManualTaskEntry::insertingLine("- [ ] b", QString("x\n- [ ] a"), "T", "now"), "x\n- [ ] a\n- [ ] b\n");
    EXPECT_EQ(ManualTaskEntry::insertingLine("- [ ] b", QString("x\n"), "T", "now"), "x\n- [ ] b\n");
}
