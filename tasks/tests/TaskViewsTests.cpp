#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/ActionItemSelection.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/TaskViews.h"
#include "tasks/tests/SourcedTaskFixture.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone kZone("Europe/Berlin");
const QDateTime kNoon(QDate(2025, 3, 5), QTime(12, 0), kZone);

QDateTime inDays(int days, QTime at = QTime(9, 0))
{
    return QDateTime(kNoon.date().addDays(days), at, kZone);
}

using test::taskIDs;

SourcedTask task(const QString& id, std::optional<QDateTime> due = std::nullopt, const QString& folder = "meetings",
    TaskPriority priority = TaskPriority::normal)
{
    return test::sourcedTask(id, due, folder, priority);
}

} // namespace

TEST(TaskSource, MeetingsAndManualFoldersAndTheUsersOwnTasks)
{
    const struct {
        const char* folder;
        bool meetings;
        bool listed;
    } folders[] = {{"meetings", true, true}, {"Meetings/2024", true, true}, {"/meetings/x", true, true},
        {"meetings-archive", false, false}, {"manual", false, true}, {"manual/old", false, false},
        {"Manual", false, false}, {"", false, false}, {"Projects", false, false}};
    for (const auto& f : folders) {
        EXPECT_EQ(TaskSource::isFromMeetings(f.folder), f.meetings) << f.folder;
        EXPECT_EQ(TaskSource::isListed(f.folder), f.listed) << f.folder;
    }
    using C = ActionItem::OwnerConfidence;
    const struct {
        const char* folder;
        std::optional<QString> owner;
        C confidence;
        bool mine;
    } owners[] = {{"Projects", " Me\n", C::high, true}, {"Projects", "me", C::low, false},
        {"manual", "sam", C::low, true}, {"Projects", std::nullopt, C::high, false}};
    for (const auto& o : owners) {
        SourcedTask t = task("a", std::nullopt, o.folder);
        t.owner = o.owner;
        t.ownerConfidence = o.confidence;
        EXPECT_EQ(TaskSource::isMine(t), o.mine) << o.folder << " " << o.owner.value_or("-").toStdString();
    }
}

TEST(ActionItemViewFilter, EachViewHoldsItsTasksAndTheCountsIgnoreTheView)
{
    const QList<SourcedTask> open {task("yesterday", inDays(-1)), task("late-tonight", inDays(0, QTime(23, 59))),
        task("midnight", inDays(0, QTime(0, 0))), task("tomorrow", inDays(1), "Projects"),
        task("next-year", inDays(365)), task("undated", std::nullopt, "Meetings/Weekly"),
        task("undated-manual", std::nullopt, "manual"), task("hidden", inDays(0))};
    SourcedTask a = task("a"), b = task("b"), c = task("c"), d = task("d");
    a.doneOn = "2024-05-01";
    b.doneOn = "2024-05-03";
    d.doneOn = "2024-05-03";
    const QList<SourcedTask> done {a, b, c, d, task("hidden-done")};
    const QSet<QString> removed {"hidden", "hidden-done"};
    using V = ActionItemViewFilter::View;
    const struct {
        V view;
        QStringList expected;
    } cases[] = {
        {V::open, {"yesterday", "late-tonight", "midnight", "tomorrow", "next-year", "undated", "undated-manual"}},
        {V::today, {"yesterday", "late-tonight", "midnight"}},
        {V::upcoming, {"tomorrow", "next-year"}},
        {V::fromMeetings, {"yesterday", "late-tonight", "midnight", "next-year", "undated"}},
        {V::done, {"b", "d", "a", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(taskIDs(ActionItemViewFilter::select(c.view, open, removed, kNoon, kZone, done)), c.expected)
            << ActionItemViewFilter::toRaw(c.view).toStdString();
        EXPECT_EQ(ActionItemViewFilter::viewFromRaw(ActionItemViewFilter::toRaw(c.view)), c.view);
    }
    EXPECT_FALSE(ActionItemViewFilter::viewFromRaw("Open"));

    QList<SourcedTask> repeated = open;
    repeated << task("yesterday", inDays(-1));
    EXPECT_EQ(ActionItemViewFilter::openCount(repeated, removed), 7);
    EXPECT_EQ(ActionItemViewFilter::noteCount({task("n#1"), task("n#2"), task("m#1")}, {}), 2);
    EXPECT_EQ(ActionItemViewFilter::openCount({}, {}), 0);
}

TEST(ActionItemViewFilter, ADayAfterAClockChangeIsStillOneDayAhead)
{
    const QDateTime beforeSpring(QDate(2025, 3, 29), QTime(23, 30), kZone); // clocks go forward that night
    const QList<SourcedTask> tasks {task("sunday", QDateTime(QDate(2025, 3, 30), QTime(0, 30), kZone))};
    EXPECT_EQ(TaskSource::dayDifference(*tasks[0].due, beforeSpring, kZone), 1);
    EXPECT_EQ(taskIDs(ActionItemViewFilter::select(ActionItemViewFilter::View::upcoming, tasks, {}, beforeSpring, kZone,
                  {})),
        QStringList {"sunday"});
}

TEST(ActionItemViewFilter, LateAndDueTodayOnlyMineKeepsManualAndSureMe)
{
    SourcedTask me = task("me", inDays(-2), "Projects");
    me.owner = " Me ";
    SourcedTask unsure = me;
    unsure.id = "unsure";
    unsure.ownerConfidence = ActionItem::OwnerConfidence::low;
    const QList<SourcedTask> tasks {me, unsure, task("manual", inDays(0), "manual"), task("other", inDays(0)),
        task("later", inDays(1), "manual"), task("undated", std::nullopt, "manual")};
    EXPECT_EQ(taskIDs(ActionItemViewFilter::lateAndDueToday(tasks, true, kNoon, kZone)), (QStringList {"me", "manual"}));
    EXPECT_EQ(taskIDs(ActionItemViewFilter::lateAndDueToday(tasks, false, kNoon, kZone)),
        (QStringList {"me", "unsure", "manual", "other"}));
}

TEST(ActionItemGrouping, DueKindsAndBucketOrder)
{
    using K = ActionItemGrouping::Kind;
    const struct {
        std::optional<QDateTime> due;
        K kind;
    } kinds[] = {{inDays(-1, QTime(23, 59)), K::overdue}, {inDays(0, QTime(8, 0)), K::today},
        {inDays(0, QTime(23, 0)), K::today}, {inDays(7), K::thisWeek}, {inDays(8), K::later},
        {std::nullopt, K::noDate}};
    for (const auto& k : kinds)
        EXPECT_EQ(ActionItemGrouping::kind(k.due, kNoon, kZone), k.kind);

    const QList<SourcedTask> tasks {task("z-late", inDays(1, QTime(10, 0)), "meetings", TaskPriority::high),
        task("y-early", inDays(1, QTime(9, 0))), task("b-same", inDays(2)), task("a-same", inDays(2)),
        task("low", std::nullopt, "m", TaskPriority::low), task("n2"), task("n1"), task("old", inDays(-3))};
    const auto buckets = ActionItemGrouping::buckets(tasks, kNoon, kZone);
    ASSERT_EQ(buckets.size(), 3);
    EXPECT_EQ(buckets[0].key, K::overdue);
    EXPECT_EQ(buckets[1].key, K::thisWeek);
    EXPECT_EQ(taskIDs(buckets[1].tasks), (QStringList {"y-early", "z-late", "a-same", "b-same"}));
    EXPECT_EQ(buckets[2].key, K::noDate);
    EXPECT_EQ(taskIDs(buckets[2].tasks), (QStringList {"n2", "n1", "low"}));
    EXPECT_TRUE(ActionItemGrouping::buckets({}, kNoon, kZone).isEmpty());

    const auto priorities
        = ActionItemGrouping::priorityBuckets({task("l", {}, "m", TaskPriority::low), task("h", {}, "m", TaskPriority::high)});
    ASSERT_EQ(priorities.size(), 2);
    EXPECT_EQ(priorities[0].key, TaskPriority::high);
    EXPECT_EQ(priorities[1].key, TaskPriority::low);

    const auto sources = ActionItemGrouping::sourceBuckets(
        {task("p", {}, "Projects"), task("s", {}, "Meetings/Standups"), task("r", {}, ""), task("m", {}, "manual")});
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(taskIDs(sources[0].tasks), QStringList {"s"});
    EXPECT_EQ(taskIDs(sources[1].tasks), (QStringList {"p", "r", "m"}));
}

TEST(MergedTaskList, DatedByDueThenUndatedByPriorityAndTheSplitIntoMine)
{
    const QList<SourcedTask> merged = MergedTaskList::combined(
        {task("b", inDays(2)), task("none"), task("a", inDays(2)), task("first", inDays(1))},
        {task("low", {}, "m", TaskPriority::low), task("n"), task("high", {}, "m", TaskPriority::high)});
    EXPECT_EQ(taskIDs(merged), (QStringList {"first", "a", "b", "none", "high", "n", "low"}));

    SourcedTask mine = task("mine", {}, "Projects");
    mine.owner = "ME";
    SourcedTask unsure = mine;
    unsure.id = "unsure";
    unsure.ownerConfidence = ActionItem::OwnerConfidence::low;
    const auto [m, o] = MergedTaskList::grouped({mine, unsure, task("manual", {}, "manual"), task("none")});
    EXPECT_EQ(taskIDs(m), (QStringList {"mine", "manual"}));
    EXPECT_EQ(taskIDs(o), (QStringList {"unsure", "none"}));
}

TEST(ActionItemSelection, ReducerEvents)
{
    using S = ActionItemSelection::State;
    using E = ActionItemSelection::Event;
    const QStringList order {"a", "b", "c", "d", "e"};
    const struct {
        const char* what;
        S before;
        E event;
        S after;
    } cases[] = {
        {"a second click deselects", {{"b"}, "b"}, E::click("b"), {}},
        {"a click on one of several selects it alone", {{"a", "b"}, "a"}, E::click("b"), {{"b"}, "b"}},
        {"command-click removing the last keeps the anchor", {{"b"}, "b"}, E::commandClick("b"), {{}, "b"}},
        {"shift-click from that anchor", {{}, "b"}, E::shiftClick("d"), {{"b", "c", "d"}, "b"}},
        {"shift-click resizes around the anchor", {{"b", "c", "d"}, "b"}, E::shiftClick("a"), {{"a", "b"}, "b"}},
        {"shift-click with a hidden anchor is a click", {{"x"}, "x"}, E::shiftClick("c"), {{"c"}, "c"}},
        {"shift-click without anchor is a click", {}, E::shiftClick("c"), {{"c"}, "c"}},
        {"shift-click on a row not shown is a click", {{"a"}, "a"}, E::shiftClick("z"), {{"z"}, "z"}},
        {"checkbox leaves the selection", {{"a"}, "a"}, E::checkboxClick("b"), {{"a"}, "a"}},
        {"box of a row neither shown nor selected", {{"a"}, "a"}, E::selectBoxToggle("z"), {{"a"}, "a"}},
        {"box adds and anchors", {{"a"}, "a"}, E::selectBoxToggle("c"), {{"a", "c"}, "c"}},
        {"box on the last selected empties", {{"a"}, "a"}, E::selectBoxToggle("a"), {}},
        {"keep only drops the hidden anchor", {{"a", "b"}, "a"}, E::keepOnly({"b"}), {{"b"}, std::nullopt}},
        {"keep only nothing", {{"a"}, "a"}, E::keepOnly({}), {}},
        {"select all keeps the anchor", {{}, "c"}, E::selectAll(), {{"a", "b", "c", "d", "e"}, "c"}},
        {"clear", {{"a"}, "a"}, E::clear(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionItemSelection::reduce(c.before, c.event, order), c.after) << c.what;
    EXPECT_EQ(ActionItemSelection::reduce({{}, "c"}, E::selectAll(), {}), (S {{}, "c"}));
}

TEST(ActionItemDisplayOptions, FiltersGroupAndSort)
{
    using O = ActionItemDisplayOptions;
    using K = ActionItemGrouping::Kind;
    const QList<SourcedTask> tasks {task("archive", inDays(-1), "meetings-archive"),
        task("meet", inDays(7), "Meetings/2024"), task("later", inDays(8), "manual/old", TaskPriority::low),
        task("none", std::nullopt, "", TaskPriority::high), task("today-low", inDays(0), "meetings", TaskPriority::low),
        task("today-high", inDays(0), "meetings", TaskPriority::high)};
    O all;
    EXPECT_EQ(all.filtered(tasks, kNoon, kZone), tasks);

    const struct {
        const char* what;
        O options;
        QStringList kept;
    } filters[] = {
        {"meetings source", {{}, {ActionItemGrouping::Source::meetings}, {}}, {"meet", "today-low", "today-high"}},
        {"manual source", {{}, {ActionItemGrouping::Source::manual}, {}}, {"archive", "later", "none"}},
        {"undated only", {{}, {}, {K::noDate}}, {"none"}},
        {"overdue and this week", {{}, {}, {K::overdue, K::thisWeek}}, {"archive", "meet"}},
        {"high priority, later", {{TaskPriority::high, TaskPriority::low}, {}, {K::later}}, {"later"}},
    };
    for (const auto& f : filters)
        EXPECT_EQ(taskIDs(f.options.filtered(tasks, kNoon, kZone)), f.kept) << f.what;

    // Grouped by due: the list leaves out empty groups, the board shows all five.
    const QList<SourcedTask> today {task("t", inDays(0))};
    EXPECT_EQ(all.apply(today, kNoon, kZone).size(), 1);
    O board;
    board.layout = O::Layout::board;
    EXPECT_EQ(board.apply(today, kNoon, kZone).size(), 5);
    EXPECT_TRUE(all.apply({}, kNoon, kZone).isEmpty());
    board.groupBy = O::GroupBy::priority;
    EXPECT_EQ(board.apply(today, kNoon, kZone).size(), 1) << "priority groups are never empty";

    const auto due = all.apply(tasks, kNoon, kZone);
    QStringList groupIDs;
    for (const auto& g : due)
        groupIDs << g.id();
    EXPECT_EQ(groupIDs, (QStringList {"due.overdue", "due.today", "due.thisWeek", "due.later", "due.noDate"}));
    EXPECT_EQ(taskIDs(due[1].tasks), (QStringList {"today-high", "today-low"})) << "same instant: priority";

    O byPriority;
    byPriority.sort = O::Sort::priority;
    byPriority.groupBy = O::GroupBy::source;
    const auto sources = byPriority.apply(tasks, kNoon, kZone);
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].id(), "source.meetings");
    EXPECT_EQ(taskIDs(sources[0].tasks), (QStringList {"today-high", "meet", "today-low"}));
    EXPECT_EQ(taskIDs(sources[1].tasks), (QStringList {"none", "archive", "later"}));

    O byDue;
    byDue.groupBy = O::GroupBy::priority;
    const auto priorities = byDue.apply(tasks, kNoon, kZone);
    EXPECT_EQ(priorities[0].id(), "priority.high");
    EXPECT_EQ(taskIDs(priorities[0].tasks), (QStringList {"today-high", "none"})) << "undated last";
}

TEST(ActionItemDisplayOptions, RowsAndScreenOrderSkipCollapsedGroupsInTheListOnly)
{
    using O = ActionItemDisplayOptions;
    const QList<O::Group> groups {{ActionItemGrouping::Kind::today, {task("a"), task("b")}},
        {ActionItemGrouping::Kind::later, {}}, {ActionItemGrouping::Kind::noDate, {task("c")}}};
    const auto rows = O::listRows(groups, O::defaultCollapsed(), {task("done")});
    QStringList rowIDs;
    for (const auto& r : rows)
        rowIDs << r.id;
    EXPECT_EQ(rowIDs, (QStringList {"g:due.today", "t:a", "t:b", "g:due.later", "g:due.noDate", "t:done"}));
    EXPECT_EQ(O::visibleOrder(groups, O::defaultCollapsed(), O::Layout::list), (QStringList {"a", "b"}));
    EXPECT_EQ(O::visibleOrder(groups, O::defaultCollapsed(), O::Layout::board), (QStringList {"a", "b", "c"}));
}

TEST(ActionItemDisplayOptions, StoredOptionsRoundTripAndUnreadableOnesLoadAsDefaults)
{
    using O = ActionItemDisplayOptions;
    MemoryUserDefaults defaults;
    EXPECT_EQ(O::load(defaults), O {});

    O options;
    options.priorities = {TaskPriority::medium, TaskPriority::high};
    options.dues = {ActionItemGrouping::Kind::noDate};
    options.groupBy = O::GroupBy::source;
    options.sort = O::Sort::priority;
    options.layout = O::Layout::board;
    options.save(defaults);
    EXPECT_TRUE(options.encoded().contains(R"("priorities":["high","medium"])")) << options.encoded().toStdString();
    EXPECT_EQ(O::load(defaults), options);

    const struct {
        const char* stored;
        O expected;
    } cases[] = {
        {R"({"priorities":["high","urgent"],"dues":["overdue"],"groupBy":"weekday","sort":"priority"})",
            {{TaskPriority::high}, {}, {ActionItemGrouping::Kind::overdue}, O::GroupBy::due, O::Sort::priority,
                O::Layout::list}},
        {R"({"sort":3,"layout":"board"})", {}},
        {R"({"sources":null,"layout":"board"})", {{}, {}, {}, O::GroupBy::due, O::Sort::due, O::Layout::board}},
        {"not json", {}},
        {"[1]", {}},
    };
    for (const auto& c : cases) {
        defaults.set(PrefsKey::actionItemsDisplayOptions, QString::fromUtf8(c.stored));
        EXPECT_EQ(O::load(defaults), c.expected) << c.stored;
    }
}

TEST(ActionItemsCopy, TextsAndFormatters)
{
    EXPECT_EQ(ActionItemsCopy::viewTitle(ActionItemViewFilter::View::fromMeetings), "From meetings");
    EXPECT_EQ(ActionItemsCopy::groupTitle(ActionItemDisplayOptions::Group::Key {ActionItemGrouping::Source::manual}),
        "Manual");
    EXPECT_EQ(ActionItemsCopy::groupTitle(ActionItemDisplayOptions::Group::Key {TaskPriority::low}), "Low");
    EXPECT_EQ(ActionItemsCopy::priorityLabel(TaskPriority::normal), "");
    EXPECT_EQ(ActionItemsCopy::checkboxLabel("Call Ann", false), "Mark done: Call Ann");
    EXPECT_EQ(ActionItemsCopy::checkboxLabel("Call Ann", true), "Mark not done: Call Ann");

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const auto berlin = TemplateDateFormatterCache::formatter("MMMd", kZone, us);
    EXPECT_EQ(berlin, TemplateDateFormatterCache::formatter("MMMd", kZone, us));
    const auto tokyo = TemplateDateFormatterCache::formatter("MMMd", QTimeZone("Asia/Tokyo"), us);
    EXPECT_NE(berlin, tokyo) << "another zone, another formatter";
    const QDateTime lateEvening(QDate(2025, 3, 5), QTime(23, 0), kZone);
    EXPECT_EQ(berlin->format(lateEvening), "Mar 5");
    EXPECT_EQ(tokyo->format(lateEvening), "Mar 6");
    EXPECT_EQ(TemplateDateFormatterCache::formatter("yMMMd", kZone, us)->format(lateEvening), "Mar 5, 2025");
}
