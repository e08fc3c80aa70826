#include "tasks/ActionItemReview.h"
#include "tasks/tests/SourcedTaskFixture.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone kReviewZone("Europe/Berlin");
const QDateTime kReviewNoon(QDate(2025, 3, 14), QTime(12, 0), kReviewZone);

SourcedTask owned(const QString& id, std::optional<QDateTime> due, std::optional<QString> owner,
    ActionItem::OwnerConfidence confidence = ActionItem::OwnerConfidence::high, const QString& folder = "meetings")
{
    SourcedTask t = test::sourcedTask(id, due, folder);
    t.owner = owner;
    t.ownerConfidence = confidence;
    return t;
}

} // namespace

TEST(ActionItemReview, TheQueueHoldsTheUsersOwnOverdueThenTodayTasks)
{
    using C = ActionItem::OwnerConfidence;
    const QList<SourcedTask> tasks {owned("today", kReviewNoon, " ME\n"),
        owned("overdue", kReviewNoon.addDays(-2), "me"), owned("unsure", kReviewNoon.addDays(-1), "me", C::low),
        owned("nobody", kReviewNoon.addDays(-1), std::nullopt),
        owned("manual", kReviewNoon.addDays(-1), std::nullopt, C::low, "manual"),
        owned("ticked", kReviewNoon.addDays(-3), "me"), owned("tomorrow", kReviewNoon.addDays(1), "me"),
        owned("undated", std::nullopt, "me")};
    EXPECT_EQ(test::taskIDs(ActionItemReview::queue(tasks, {"ticked"}, kReviewNoon, kReviewZone)),
        (QStringList {"overdue", "manual", "today"}));
    EXPECT_TRUE(ActionItemReview::queue({}, {}, kReviewNoon, kReviewZone).isEmpty());
}

TEST(ActionItemReview, RedatingAndCancellingRewriteOnlyTheirFields)
{
    const struct {
        const char* line;
        const char* day;
        const char* redated;
        const char* cancelled;
    } cases[] = {
        {"- [ ] Send the deck @team", "2025-03-14", "- [ ] Send the deck 📅 2025-03-14 @team",
            "- [-] Send the deck ❌ 2025-03-14 @team"},
        {"- [ ] Send the deck 📅 2025-03-01  ", "2025-03-14", "- [ ] Send the deck 📅 2025-03-14  ",
            "- [-] Send the deck 📅 2025-03-01 ❌ 2025-03-14"},
        {"- [x] Ship it ✅ 2025-03-10 @me", "2025-03-20", "- [x] Ship it 📅 2025-03-20 ✅ 2025-03-10 @me",
            "- [-] Ship it ✅ 2025-03-10 ❌ 2025-03-20 @me"},
        {"  - [ ] Send the deck 📅 2025-03-01 (owner unclear)", "2025-03-14",
            "  - [ ] Send the deck 📅 2025-03-14 (owner unclear)",
            "  - [-] Send the deck 📅 2025-03-01 ❌ 2025-03-14 (owner unclear)"},
        {"- [X] Done thing\t", "2025-03-14", "- [X] Done thing 📅 2025-03-14", "- [-] Done thing ❌ 2025-03-14"},
        {"- [ ] x", "2025-3-14", "- [ ] x", "- [ ] x"},
        {"- [ ] x", "tomorrow", "- [ ] x", "- [ ] x"},
        {"- [-] Done thing ❌ 2025-03-14", "2025-03-15", "- [-] Done thing 📅 2025-03-15 ❌ 2025-03-14",
            "- [-] Done thing ❌ 2025-03-14"},
        {"* - [ ] starred", "2025-03-14", "* - [ ] starred 📅 2025-03-14", "* - [ ] starred"},
        {"plain text", "2025-03-14", "plain text 📅 2025-03-14", "plain text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionItemReview::redatedLine(QString::fromUtf8(c.line), c.day), QString::fromUtf8(c.redated))
            << c.line;
        EXPECT_EQ(ActionItemReview::cancelledLine(QString::fromUtf8(c.line), c.day), QString::fromUtf8(c.cancelled))
            << c.line;
    }
}

TEST(ActionItemReview, DueLinesAndTheSessionThatWalksTheQueue)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ActionItemReview::dueLine(kReviewNoon.addSecs(-3 * 3600), kReviewNoon, kReviewZone, us), "Today");
    EXPECT_EQ(ActionItemReview::dueLine(kReviewNoon.addDays(-1), kReviewNoon, kReviewZone, us), "Mar 13 · 1 day ago");
    EXPECT_EQ(ActionItemReview::dueLine(kReviewNoon.addDays(-5), kReviewNoon, kReviewZone, us), "Mar 9 · 5 days ago");
    EXPECT_EQ(ActionItemReview::dueLine(kReviewNoon.addDays(7), kReviewNoon, kReviewZone, us), "Mar 21");

    ActionItemReviewModel model;
    int presenceChanges = 0;
    QObject::connect(&model.presence(), &TaskOverlayPresence::isOpenChanged, [&] { ++presenceChanges; });
    model.setSession(ActionItemReviewSession {{}, 0});
    EXPECT_FALSE(model.session()) << "an empty queue opens no review";
    const QList<SourcedTask> three {test::sourcedTask("a"), test::sourcedTask("b"), test::sourcedTask("c")};
    model.setSession(ActionItemReviewSession {three, 0});
    EXPECT_TRUE(model.presence().isOpen());
    model.next();
    EXPECT_EQ(model.session()->position, 1);
    model.next();
    EXPECT_EQ(presenceChanges, 1) << "advancing leaves the presence alone";
    model.next();
    EXPECT_FALSE(model.session());
    EXPECT_FALSE(model.presence().isOpen());
    EXPECT_EQ(presenceChanges, 2);
    model.next();
    EXPECT_FALSE(model.session());
}
