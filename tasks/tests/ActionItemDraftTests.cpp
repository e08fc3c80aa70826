#include "tasks/ActionItemDraft.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

ActionItemDraft titled(const char* title)
{
    ActionItemDraft draft;
    draft.title = QString::fromUtf8(title);
    return draft;
}

} // namespace

TEST(ActionItemDraft, BecomesATaskLineAndEscapedDescriptionLines)
{
    ActionItemDraft full = titled("  Send   the deck ⏫ ");
    full.priority = TaskPriority::high;
    full.due = " 2025-03-14 ";
    full.tags = "#Work, client review,, work";
    full.assignee = "@@Ana María";
    full.linkedNote = "Q1 [Plan] | draft";
    full.description = "first line\n\n- bullet\r\n12. item\n  spaced   out  ";
    const QStringList fullLines {"- [ ] Send the deck [[Q1 Plan draft]] #Work #client-review ⏫ 📅 2025-03-14 @Ana-María",
        "  first line", "  \\- bullet", "  12\\. item", "  spaced out"};
    ActionItemDraft done = full;
    done.status = ActionItemDraft::Status::done;

    const auto with = [](ActionItemDraft draft, auto change) {
        change(draft);
        return draft;
    };
    const struct {
        const char* what;
        ActionItemDraft draft;
        std::optional<QStringList> lines;
    } cases[] = {
        {"the pristine draft", titled("Call Bob"), QStringList {"- [ ] Call Bob @me"}},
        {"no assignee", with(titled("Call Bob"), [](auto& d) { d.assignee = ""; }), QStringList {"- [ ] Call Bob"}},
        {"a blank or lone @ assignee", with(titled("Call Bob"), [](auto& d) { d.assignee = " @ "; }),
            QStringList {"- [ ] Call Bob"}},
        {"every field", full, fullLines},
        {"a day that rolls over", with(titled("x"), [](auto& d) { d.due = "2025-02-30"; }), QStringList {"- [ ] x @me"}},
        {"a short day", with(titled("x"), [](auto& d) { d.due = "2025-2-3"; }), QStringList {"- [ ] x @me"}},
        {"a leap day", with(titled("x"), [](auto& d) { d.due = "2024-02-29"; }),
            QStringList {"- [ ] x 📅 2024-02-29 @me"}},
        {"a link of brackets only", with(titled("x"), [](auto& d) { d.linkedNote = "[]|"; }),
            QStringList {"- [ ] x @me"}},
        {"nothing but stamps and signs", titled("✅ 2025-01-02 🔼"), std::nullopt},
        {"escaped and plain starts",
            with(titled("x"), [](auto& d) { d.description = "1) first\n#heading\n3 items"; }),
            QStringList {"- [ ] x @me", "  1\\) first", "  \\#heading", "  3 items"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionItemDraft::lines(c.draft), c.lines) << c.what;
    const auto doneLines = ActionItemDraft::lines(done);
    ASSERT_TRUE(doneLines);
    EXPECT_TRUE(doneLines->first().startsWith("- [x] "));
    EXPECT_FALSE(doneLines->first().contains("✅"));
}

TEST(ActionItemDraft, TagsAreNormalizedOnceIgnoringCase)
{
    EXPECT_EQ(ActionItemDraft::tagList("a b, A-B"), QStringList {"a-b"});
    EXPECT_TRUE(ActionItemDraft::tagList("##, ***").isEmpty());
    EXPECT_EQ(ActionItemDraft::tagList("Café/Menu_1"), QStringList {"Café/Menu_1"});
    EXPECT_EQ(ActionItemDraft::tagList("one\u2028two"), (QStringList {"one", "two"}));
}

TEST(ActionItemDraft, DaysReadWriteAndPick)
{
    const QTimeZone zone("Europe/Berlin");
    const auto day = ActionItemDraft::date("2025-03-14", zone);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->time(), QTime(0, 0));
    EXPECT_EQ(ActionItemDraft::isoDay(*day, zone), "2025-03-14");
    EXPECT_FALSE(ActionItemDraft::date("2025-02-30", zone));
    EXPECT_FALSE(ActionItemDraft::date("tomorrow", zone));

    const QDateTime lateOnTheTwentyEighth(QDate(2025, 12, 28), QTime(23, 30), zone);
    using P = ActionItemDraft::QuickPick;
    EXPECT_EQ(ActionItemDraft::quickPickDate(P::nextWeek, lateOnTheTwentyEighth, zone), "2026-01-04");
    EXPECT_EQ(ActionItemDraft::quickPickDate(P::tomorrow, lateOnTheTwentyEighth, zone), "2025-12-29");
    EXPECT_EQ(ActionItemDraft::quickPickDate(P::today, lateOnTheTwentyEighth, zone), "2025-12-28");

    ActionItem quick;
    quick.text = "Call Ann";
    quick.owner = "ann";
    quick.due = "2025-03-06";
    quick.priority = TaskPriority::low;
    quick.tags = {"x"};
    const ActionItemDraft draft = ActionItemDraft::fromQuickAdd(quick);
    EXPECT_EQ(draft.title, "Call Ann");
    EXPECT_EQ(draft.assignee, "ann");
    EXPECT_EQ(draft.due, "2025-03-06");
    EXPECT_EQ(draft.priority, TaskPriority::low);
    EXPECT_TRUE(draft.tags.isEmpty());
    quick.owner.reset();
    EXPECT_EQ(ActionItemDraft::fromQuickAdd(quick).assignee, "");
    EXPECT_EQ(ActionItemDraft::statusFromRaw("done"), ActionItemDraft::Status::done);
    EXPECT_FALSE(ActionItemDraft::statusFromRaw("Done"));
}
