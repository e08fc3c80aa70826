#include "foundation/MainThread.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/ActionItemsPageState.h"
#include "tasks/tests/ActionItemsPageFixture.h"
#include "tasks/tests/SourcedTaskFixture.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace tollvane;
using V = ActionItemViewFilter::View;

namespace {

// A page over five open tasks of two notes: one high, one low, one overdue, one due today and one undated; the page's
// bulk check-off answers when the test says so.
class ActionItemsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        now = QDateTime(QDate(2026, 3, 4), QTime(10, 0), zone); // a Wednesday
        source.open = {test::sourcedTask("a#1", now.addDays(-1), "meetings", TaskPriority::high),
            test::sourcedTask("a#2", now, "meetings"), test::sourcedTask("a#3", now.addDays(3), "manual"),
            test::sourcedTask("b#1", std::nullopt, "manual", TaskPriority::low), test::sourcedTask("b#2")};
        source.done = {test::sourcedTask("c#1")};
    }
    void TearDown() override
    {
        clock->close();
        QThreadPool::globalInstance()->waitForDone();
    }
    ActionItemsPageState& page(bool withCreate = true)
    {
        ActionItemsPageState::Inputs in;
        in.source = &source;
        in.onToggle = [this](const SourcedTask& t) { toggled << t.id; };
        in.onUntoggle = [this](const SourcedTask& t) { untoggled << t.id; };
        in.onBulkDone = [this](const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion) {
            handed = test::taskIDs(tasks);
            bulkCompletion = std::move(completion);
        };
        in.onOpenNote = [this](const SourcedTask& t) { opened << t.id; };
        in.create = withCreate ? &create : nullptr;
        in.paletteOpen = [this] { return paletteOpen; };
        in.now = [this] { return now; };
        in.zone = zone;
        in.defaults = &defaults;
        // The notice's timer sleeps on the virtual clock, off the main thread, and fires on it.
        in.startTimer = [c = clock](double seconds, std::function<void()> due) {
            QThreadPool::globalInstance()->start([c, seconds, due] {
                c->sleep(seconds);
                MainThread::async(due);
            });
        };
        state = std::make_unique<ActionItemsPageState>(std::move(in));
        return *state;
    }
    bool settle(const std::function<bool()>& done) { return test::waitFor(done); }
    void select(ActionItemsPageState& s, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            s.rowClicked(QString::fromLatin1(id), Qt::ControlModifier);
    }

    QTimeZone zone = QTimeZone("Europe/Berlin");
    QDateTime now;
    test::FixturePageSource source;
    MemoryUserDefaults defaults;
    ActionItemCreateModel create {[](const QStringList&, std::function<void(bool)> done) { done(true); }};
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    bool paletteOpen = false;
    QStringList toggled, untoggled, opened, handed;
    std::function<void(QStringList)> bulkCompletion;
    std::unique_ptr<ActionItemsPageState> state;
};

} // namespace

TEST_F(ActionItemsPage, OptionChangesAreStoredAndDropTheSelectionTheyHide)
{
    ActionItemsPageState& s = page();
    EXPECT_EQ(s.collapsed(), QSet<QString> {"due.noDate"});
    select(s, {"a#1", "a#2"});
    ASSERT_EQ(s.selection().anchor, QString("a#2"));

    // High only: a#2 leaves the selection, and the anchor with it.
    ActionItemDisplayOptions high = s.options();
    high.priorities = {TaskPriority::high};
    s.setOptions(high);
    EXPECT_EQ(s.selection().selected, QSet<QString> {"a#1"});
    EXPECT_FALSE(s.selection().anchor);
    EXPECT_EQ(ActionItemDisplayOptions::load(defaults), high);
    EXPECT_EQ(s.activeFilterCount(), 1);

    // A filter that keeps the task keeps it selected, with its anchor; a collapsed group still counts as shown.
    s.rowClicked("b#2", Qt::ControlModifier); // hidden by the filter: not visible, still flips in
    ActionItemDisplayOptions board = high;
    board.priorities.clear();
    board.layout = ActionItemDisplayOptions::Layout::board;
    s.setOptions(board);
    EXPECT_EQ(s.selection().selected, (QSet<QString> {"a#1", "b#2"}));
    EXPECT_EQ(s.selection().anchor, QString("b#2"));
    EXPECT_TRUE(s.isBoard());

    // A new page reads the stored options back and starts afresh otherwise; the done view is always a list.
    state.reset();
    ActionItemsPageState& again = page();
    EXPECT_EQ(again.options(), board);
    EXPECT_TRUE(again.selection().selected.isEmpty());
    again.selectView(V::done);
    EXPECT_FALSE(again.isBoard());
}

TEST_F(ActionItemsPage, ViewTabsPruneTheSelectionToWhatTheNewViewShows)
{
    ActionItemsPageState& s = page();
    select(s, {"a#2", "a#3", "b#1"});
    s.selectView(V::today);
    EXPECT_EQ(s.selection().selected, QSet<QString> {"a#2"}) << "the overdue task is not in Today either";
    s.selectView(V::done);
    EXPECT_TRUE(s.selection().selected.isEmpty());
    EXPECT_FALSE(s.selection().anchor);
    // Nothing is selectable in the done view, and every checkbox there reopens.
    s.rowClicked("c#1", Qt::NoModifier);
    EXPECT_TRUE(s.selection().selected.isEmpty());
    s.checkbox(source.done[0]);
    EXPECT_EQ(untoggled, QStringList {"c#1"});
    EXPECT_TRUE(toggled.isEmpty());
}

TEST_F(ActionItemsPage, BulkCompletionHidesAtOnceAndShowsTheFailuresAgainWithTheNotice)
{
    ActionItemsPageState& s = page();
    select(s, {"a#1", "a#2", "a#3"});
    s.markSelectedDone();
    EXPECT_EQ(handed, (QStringList {"a#1", "a#2", "a#3"}));
    EXPECT_TRUE(s.selection().selected.isEmpty());
    EXPECT_EQ(s.marks().hidden, (QSet<QString> {"a#1", "a#2", "a#3"}));
    EXPECT_EQ(s.page().openCount, 2) << "hidden rows leave the count at once";

    bulkCompletion({"a#2"});
    EXPECT_EQ(s.marks().hidden, QSet<QString> {"a#2"});
    EXPECT_EQ(s.marks().failedCount, 2);
    EXPECT_TRUE(s.failureNoticeShown());
    // While something is selected the bar stands in for the notice.
    s.rowClicked("b#2", Qt::NoModifier);
    EXPECT_FALSE(s.failureNoticeShown());
    s.clearSelection();
    EXPECT_TRUE(s.failureNoticeShown());

    // The scan no longer lists the done task: it leaves the hidden set; the failure count stays.
    s.rowClicked("a#1", Qt::NoModifier);
    source.publish({source.open[0], source.open[2], source.open[3], source.open[4]});
    EXPECT_TRUE(s.marks().hidden.isEmpty());
    EXPECT_EQ(s.marks().failedCount, 2);
    EXPECT_EQ(s.selection().selected, QSet<QString> {"a#1"});
    const SourcedTask lateOne = source.open[0];
    const SourcedTask dueInThree = source.open[1];
    source.publish({dueInThree});
    EXPECT_TRUE(s.selection().selected.isEmpty()) << "a task gone from the vault leaves the selection";

    // Every selected id gone meanwhile: Mark done does nothing and keeps the selection.
    s.rowClicked("a#3", Qt::NoModifier);
    source.open = {lateOne};
    handed.clear();
    s.markSelectedDone();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(s.selection().selected, QSet<QString> {"a#3"});
}

TEST_F(ActionItemsPage, TheFailureNoticeGoesAfterFiveSecondsOrAtAClick)
{
    ActionItemsPageState& s = page();
    const auto failOne = [&](std::initializer_list<const char*> ids) {
        select(s, ids);
        s.markSelectedDone();
        bulkCompletion({});
    };
    failOne({"a#1"});
    ASSERT_EQ(s.marks().failedCount, 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(4);
    // A second failure restarts the timer: the first one's end leaves the new notice alone.
    failOne({"a#1", "a#2"});
    ASSERT_EQ(s.marks().failedCount, 2);
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(1.5);
    ASSERT_TRUE(settle([&] { return clock->sleepers() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.marks().failedCount, 2);
    clock->advance(3.5);
    EXPECT_TRUE(settle([&] { return s.marks().failedCount == 0; }));
    EXPECT_TRUE(s.marks().hidden.isEmpty()) << "the failed rows came back";

    failOne({"b#1"});
    ASSERT_EQ(s.marks().failedCount, 1);
    s.noticeClicked();
    EXPECT_EQ(s.marks().failedCount, 0);
    EXPECT_FALSE(s.failureNoticeShown());
}

TEST_F(ActionItemsPage, ThePageKeysAreLiveOnlyWhileNothingCoversThePage)
{
    ActionItemsPageState& s = page();
    EXPECT_TRUE(s.selectAllEnabled());
    EXPECT_FALSE(s.barKeysEnabled()) << "no bar, no Ctrl+Return or Escape";
    s.setQuickAddFocused(true);
    s.selectAll();
    EXPECT_TRUE(s.selection().selected.isEmpty()) << "Ctrl+A belongs to the focused field";
    s.setQuickAddFocused(false);
    s.selectAll();
    // "No date" is folded in the list: its tasks are not visible, so not selected.
    EXPECT_EQ(s.selection().selected, (QSet<QString> {"a#1", "a#2", "a#3"}));
    EXPECT_TRUE(s.barKeysEnabled());

    paletteOpen = true; // the command palette or the create dialog
    EXPECT_FALSE(s.selectAllEnabled());
    EXPECT_FALSE(s.barKeysEnabled());
    paletteOpen = false;
    s.selectView(V::done);
    EXPECT_FALSE(s.selectAllEnabled()) << "nothing is visible to select in the done view";
}

TEST_F(ActionItemsPage, QuickAddOpensTheCreateDialogFilledIn)
{
    ActionItemsPageState& s = page();
    s.setDraft("Send deck @Lead !friday");
    EXPECT_TRUE(s.submitQuickAdd());
    ASSERT_TRUE(create.dialog());
    EXPECT_EQ(create.draft().title, "Send deck");
    EXPECT_EQ(create.draft().assignee, "lead");
    EXPECT_EQ(create.draft().due, "2026-03-06");
    EXPECT_TRUE(s.draft().isEmpty());

    // Words are needed; without them nothing opens and the text stays.
    for (const char* typed : {"@lead !today", "   "}) {
        s.setDraft(QString::fromLatin1(typed));
        EXPECT_FALSE(s.submitQuickAdd()) << typed;
        EXPECT_EQ(s.draft(), QString::fromLatin1(typed));
    }
    // The draft survives switching views and layouts.
    s.selectView(V::upcoming);
    EXPECT_EQ(s.draft(), "   ");
}

TEST_F(ActionItemsPage, EmptyTextsAndCheckboxes)
{
    source.open.clear();
    source.done.clear();
    ActionItemsPageState& s = page();
    EXPECT_EQ(s.emptyText(), "No open action items.");
    s.selectView(V::done);
    EXPECT_EQ(s.emptyText(), "No done items yet");
    ActionItemDisplayOptions filtered = s.options();
    filtered.dues = {ActionItemGrouping::Kind::today};
    s.setOptions(filtered);
    EXPECT_EQ(s.emptyText(), "No action items match the filters.");

    SourcedTask cancelled = test::sourcedTask("x#1");
    cancelled.cancelled = true;
    SourcedTask ticked = test::sourcedTask("x#2");
    source.completed = {"x#2"};
    s.selectView(V::open);
    s.checkbox(cancelled);
    s.checkbox(ticked);
    s.checkbox(test::sourcedTask("x#3"));
    EXPECT_EQ(toggled, QStringList {"x#3"});
    EXPECT_EQ(untoggled, QStringList {"x#2"}) << "a task ticked a moment ago reopens";
}
