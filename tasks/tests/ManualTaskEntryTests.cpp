#include "tasks/ManualTaskEntry.h"
#include "testing/QtPrinters.h"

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

TEST(QuickAddParse, TakesTheFirstOwnerAndTheFirstDayAndKeepsEveryOtherWord)
{
    const QTimeZone zone("Europe/Berlin");
    const QDateTime wednesday(QDate(2025, 3, 5), QTime(12, 0), zone); // a Wednesday
    struct Case {
        const char* typed;
        const char* text; // "" for no item
        std::optional<QString> owner;
        std::optional<QString> due;
    };
    const Case cases[] = {
        {"@Ann !tomorrow send deck", "send deck", "ann", "2025-03-06"},
        {"@ann @bob call", "@bob call", "ann", std::nullopt},
        {"!frday fix !fri it", "!frday fix it", std::nullopt, "2025-03-07"},
        {"!2025-02-30 pay", "!2025-02-30 pay", std::nullopt, std::nullopt},
        {"@ !  lone", "@ ! lone", std::nullopt, std::nullopt},
        {"@ann !today", "", std::nullopt, std::nullopt},
        {"review !WED", "review", std::nullopt, "2025-03-12"},
        {"!sun !mon x", "!mon x", std::nullopt, "2025-03-09"},
        {"!2025-12-31\tplan\nyear", "plan year", std::nullopt, "2025-12-31"},
    };
    for (const Case& c : cases) {
        const auto item = QuickAddParse::parse(QString::fromUtf8(c.typed), wednesday, zone);
        if (!*c.text) {
            EXPECT_FALSE(item) << c.typed;
            continue;
        }
        ASSERT_TRUE(item) << c.typed;
        EXPECT_EQ(item->text, QString::fromUtf8(c.text)) << c.typed;
        EXPECT_EQ(item->owner, c.owner) << c.typed;
        EXPECT_EQ(item->due, c.due) << c.typed;
        EXPECT_EQ(item->priority, TaskPriority::normal);
        EXPECT_EQ(item->ownerConfidence, ActionItem::OwnerConfidence::high);
    }
}
