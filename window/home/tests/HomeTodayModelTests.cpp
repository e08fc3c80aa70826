#include "window/home/HomeQuietCopy.h"
#include "window/home/HomeTodayModel.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0), utc);

HomeCalendar utcCalendar()
{
    HomeCalendar c;
    c.zone = utc;
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return c;
}

SourcedTask task(const QString& id, std::optional<int> dueInDays, const QString& owner = QStringLiteral("me"))
{
    SourcedTask t;
    t.id = id;
    t.text = id;
    t.sourcePath = QStringLiteral("meetings/standup.md");
    t.sourceFolder = QStringLiteral("meetings");
    t.owner = owner;
    if (dueInDays)
        t.due = noon.addDays(*dueInDays);
    return t;
}

VaultDoc doc(const QString& path, const QString& folder, const QString& created, std::optional<QDateTime> modified = {})
{
    VaultDoc d;
    d.path = path;
    d.title = path;
    d.folder = folder;
    d.created = created;
    d.modified = modified;
    return d;
}

HomeTodayModel makeModel(const QList<SourcedTask>& tasks, const QList<SourcedTask>& completed = {},
    const VaultDocs& docs = {}, const std::optional<QList<CalendarEventSnapshot>>& events = std::nullopt,
    const QHash<QString, QDateTime>& tickedAt = {}, const QList<SourcedTask>& vaultDone = {})
{
    return HomeTodayModel::make(tasks, completed, docs, events, std::nullopt, tickedAt, vaultDone, noon, utcCalendar());
}

QStringList ids(const QList<HomeTodayModel::TaskRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.id;
    return out;
}

TEST(HomeTodayModel, SortsOwnTasksIntoLateDueAndThisWeek)
{
    SourcedTask manual = task(QStringLiteral("manual"), -1, QString());
    manual.owner.reset();
    manual.sourceFolder = QStringLiteral("manual");
    const HomeTodayModel m = makeModel({task(QStringLiteral("late"), -2), manual, task(QStringLiteral("due"), 0),
        task(QStringLiteral("theirs"), 0, QStringLiteral("Ann")), task(QStringLiteral("week"), 2)});
    EXPECT_EQ(ids(m.late), (QStringList {QStringLiteral("late"), QStringLiteral("manual")}));
    EXPECT_EQ(ids(m.dueToday), QStringList {QStringLiteral("due")});
    EXPECT_EQ(m.dueToday.front().dueText, QStringLiteral("Today"));
    EXPECT_EQ(m.late.front().dueText, QStringLiteral("Mar 2"));
    EXPECT_EQ(m.moreThisWeek, 1);
    EXPECT_EQ(m.ring, (HomeTodayModel::Ring {0, 2, 1}));
}

TEST(HomeTodayModel, CountsATickOnceWhereverTheTaskNowStands)
{
    const SourcedTask due = task(QStringLiteral("due"), 0);
    const QHash<QString, QDateTime> ticked {{due.id, noon.addSecs(-60)}};
    SourcedTask stamped = due;
    stamped.doneOn = QStringLiteral("2026-03-04");
    {
        SCOPED_TRACE("still open in the vault: done in place");
        const HomeTodayModel m = makeModel({due}, {due}, {}, std::nullopt, ticked, {stamped});
        ASSERT_EQ(m.dueToday.size(), 1);
        EXPECT_TRUE(m.dueToday.front().isDone);
        EXPECT_EQ(m.ring, (HomeTodayModel::Ring {1, 0, 0}));
    }
    {
        SCOPED_TRACE("gone from the open list: done earlier");
        const HomeTodayModel m = makeModel({}, {due}, {}, std::nullopt, ticked, {stamped});
        EXPECT_EQ(ids(m.doneEarlier), QStringList {due.id});
        EXPECT_EQ(m.ring.done, 1);
        EXPECT_TRUE(m.isClearDay());
    }
    {
        SCOPED_TRACE("due tomorrow: not today's work");
        const SourcedTask tomorrow = task(QStringLiteral("t"), 1);
        const HomeTodayModel m = makeModel({}, {tomorrow}, {}, std::nullopt, {{tomorrow.id, noon}});
        EXPECT_EQ(m.ring.done, 0);
        EXPECT_TRUE(m.doneEarlier.isEmpty());
    }
}

// Select-all and the section follow one budget: done rows always, five open ones.
TEST(HomeTodayModel, ShownOrderKeepsTheSectionsBudget)
{
    QList<SourcedTask> tasks;
    for (int i = 0; i < 3; ++i)
        tasks << task(QStringLiteral("l%1").arg(i), -1 - i);
    for (int i = 0; i < 4; ++i)
        tasks << task(QStringLiteral("d%1").arg(i), 0);
    const HomeTodayModel open = makeModel(tasks);
    EXPECT_EQ(open.shownOrder().size(), 5);
    EXPECT_EQ(ids(HomeTodayModel::shownTaskRows(open.late, open.dueToday)), open.shownOrder());
    const HomeTodayModel oneDone = makeModel(tasks, {tasks[0]});
    EXPECT_EQ(oneDone.shownOrder().size(), 6);
}

TEST(HomeTodayModel, PicksTodaysMeetingsNotesAndEvents)
{
    VaultDocs docs;
    docs << doc(QStringLiteral("meetings/b.md"), QStringLiteral("meetings"), QStringLiteral("2026-03-04T09:00:00Z"));
    docs << doc(QStringLiteral("meetings/a.md"), QStringLiteral("meetings"), QStringLiteral("2026-03-04T09:00:00Z"));
    docs << doc(QStringLiteral("edited.md"), QString(), QStringLiteral("2026-03-04T09:00:00Z"), noon.addSecs(-3600 * 3));
    docs << doc(QStringLiteral("dayonly.md"), QString(), QStringLiteral("2026-03-04"));
    docs << doc(QStringLiteral("dictations/x.md"), QStringLiteral("dictations"), QStringLiteral("2026-03-04T10:00:00Z"));
    docs << doc(QStringLiteral("yesterday.md"), QString(), QStringLiteral("2026-03-03T10:00:00Z"));
    for (int i = 0; i < 9; ++i)
        docs << doc(QStringLiteral("n%1.md").arg(i), QStringLiteral("work"), QStringLiteral("2026-01-01T00:00:00Z"),
            noon.addSecs(-60 * (i + 1)));
    SourcedTask open = task(QStringLiteral("open"), std::nullopt);
    open.sourcePath = QStringLiteral("meetings/a.md");
    CalendarEventSnapshot soon;
    soon.id = QStringLiteral("e");
    soon.start = noon.addSecs(90);
    soon.attendees = {QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")};
    CalendarEventSnapshot past = soon;
    past.start = noon;
    CalendarEventSnapshot allDay = soon;
    allDay.isAllDay = true;
    const HomeTodayModel m = makeModel({open}, {}, docs, QList<CalendarEventSnapshot> {past, soon, allDay});

    ASSERT_EQ(m.meetings.size(), 2);
    EXPECT_EQ(m.meetings[0].id, QStringLiteral("meetings/b.md"));
    EXPECT_EQ(ids(m.meetings[1].items), QStringList {QStringLiteral("open")});
    EXPECT_EQ(m.notes.size(), 8);
    EXPECT_EQ(m.notes.front().id, QStringLiteral("n0.md"));
    for (const auto& n : m.notes)
        EXPECT_NE(n.id, QStringLiteral("edited.md")) << "edited at 09:00, older than the eight";
    ASSERT_TRUE(m.upcomingEvents);
    ASSERT_EQ(m.upcomingEvents->size(), 1);
    EXPECT_EQ(m.upcomingEvents->front().minutesUntilStart, 2);
    EXPECT_EQ(m.upcomingEvents->front().people, QStringLiteral("Ann, Bo"));
    EXPECT_FALSE(m.calendarHint);

    const HomeTodayModel off = makeModel({}, {}, {});
    EXPECT_EQ(off.calendarHint, CalendarHint::settingOff);
    EXPECT_FALSE(off.upcomingEvents);
    EXPECT_TRUE(off.isClearDay());
    const HomeTodayModel hinted = HomeTodayModel::make({}, {}, {}, QList<CalendarEventSnapshot> {soon},
        CalendarHint::accessDenied, {}, {}, noon, utcCalendar());
    EXPECT_FALSE(hinted.upcomingEvents);
}

TEST(HomeTodayModelCache, MakesAgainOnlyForANewMinuteOrInput)
{
    HomeTodayModelCache cache;
    const QList<SourcedTask> tasks {task(QStringLiteral("a"), 0)};
    auto draw = [&](const QDateTime& now, qint64 generation, const QList<SourcedTask>& completed) {
        cache.model(tasks, completed, {}, generation, std::nullopt, std::nullopt, {}, {}, now, utcCalendar());
        return cache.makeCount();
    };
    EXPECT_EQ(draw(noon, 1, {}), 1);
    EXPECT_EQ(draw(noon.addSecs(30), 1, {}), 1);
    EXPECT_EQ(draw(noon.addSecs(60), 1, {}), 2);
    EXPECT_EQ(draw(noon.addSecs(61), 2, {}), 3);
    EXPECT_EQ(draw(noon.addSecs(62), 2, tasks), 4);
}

TEST(HomeQuietCopy, Texts)
{
    EXPECT_EQ(HomeQuietCopy::summary(0, 0, 0), QString());
    EXPECT_EQ(HomeQuietCopy::summary(2, 1, 3), QStringLiteral("2 late \u00B7 1 due \u00B7 Meetings left: 3"));
    const QList<std::pair<int, const char*>> minutes
        = {{-3, "in 1 min"}, {1, "in 1 min"}, {59, "in 59 min"}, {60, "in 1 h"}, {61, "in 1 h 1 min"}, {125, "in 2 h 5 min"}};
    for (const auto& [m, text] : minutes)
        EXPECT_EQ(HomeQuietCopy::inMinutes(m), QString::fromLatin1(text)) << m;
    EXPECT_EQ(HomeQuietCopy::calendarLine(CalendarHint::accessDenied),
        QStringLiteral("Calendar access is off. None of the calendars named in Settings, Calendar, could be read."));
    EXPECT_EQ(HomeQuietCopy::captures(1), QStringLiteral("1 capture"));
    EXPECT_EQ(HomeQuietCopy::captures(0), QStringLiteral("0 captures"));
    EXPECT_TRUE(HomeNoteFilter::isDictationFolder(QStringLiteral("//Dictations/2026")));
    EXPECT_FALSE(HomeNoteFilter::isDictationFolder(QStringLiteral("work/dictations")));
    EXPECT_TRUE(HomeNoteIcon::isCapture(QStringLiteral("Phone Notes")));
    EXPECT_TRUE(HomeLateTint::isRed(noon.addDays(-7), noon, utc));
    EXPECT_FALSE(HomeLateTint::isRed(noon.addDays(-8), noon, utc));
    EXPECT_FALSE(HomeLateTint::isRed(noon, noon, utc));
}

TEST(HomeHeatGrid, LevelsTodayAndStreakCard)
{
    ContributionGraph graph;
    graph.maxCount = 7;
    graph.currentStreak = 4;
    QList<ContributionGraph::Day> week;
    for (int count : {7, 1, 2, 0})
        week << ContributionGraph::Day {QDate(2026, 3, 1).addDays(week.size()), count, 0};
    week << ContributionGraph::Day {} << ContributionGraph::Day {};
    graph.weeks = {week};
    const HomeHeatGrid grid = HomeHeatGrid::from(graph);
    ASSERT_EQ(grid.columns.front().size(), 6);
    EXPECT_EQ(grid.columns.front()[0]->level, 4);
    EXPECT_EQ(grid.columns.front()[1]->level, 1);
    EXPECT_EQ(grid.columns.front()[2]->level, 2);
    EXPECT_TRUE(grid.columns.front()[3]->isToday);
    EXPECT_FALSE(grid.columns.front()[4]);
    EXPECT_FALSE(grid.keptToday);
    EXPECT_EQ(grid.captures, 10);
    const HomeStreakCard card = HomeStreakCard::from(graph, grid, 12345, QLocale(QLocale::German));
    EXPECT_EQ(card.stats.front().value, QStringLiteral("12.345"));
    EXPECT_TRUE(HomeStreakCard::from(graph, grid, 0, QLocale::c()).stats.isEmpty());
}

} // namespace

namespace {

TEST(HomeTodayModel, DateLineNamesTheWeekdayWithoutTheYear)
{
    EXPECT_EQ(makeModel({}).dateLine, QStringLiteral("Wednesday, March 4"));
}

} // namespace

namespace {

TEST(HomeHeatMonths, LabelsWhereAWeekStartsANewMonthButNeverTheFirstColumn)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_TRUE(HomeHeatMonths::labels(1, noon, utc, 1, english).isEmpty());
    // 4 March 2026 is a Wednesday: with Sunday first the current week begins 1 March, so the last column starts a
    // month; the first of 20 columns (12 October 2025) starts none of its own.
    const auto labels = HomeHeatMonths::labels(20, noon, utc, 1, english);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_GT(labels.front().column, 0);
    EXPECT_EQ(labels.back(), (HomeHeatMonths::Label {19, QStringLiteral("Mar")}));
    for (qsizetype i = 1; i < labels.size(); ++i)
        EXPECT_GT(labels[i].column, labels[i - 1].column + 1) << "two weeks of one month never both carry a label";
}

TEST(HomePriorityGlyph, BarsByPriority)
{
    EXPECT_EQ(HomePriorityGlyph::bars(5), HomePriorityGlyph::bars(3));
    EXPECT_EQ(HomePriorityGlyph::bars(-1), HomePriorityGlyph::bars(0));
    const auto medium = HomePriorityGlyph::bars(HomePriorityGlyph::filled(TaskPriority::medium));
    EXPECT_EQ((QList<bool> {medium[0].isOn, medium[1].isOn, medium[2].isOn}), (QList<bool> {true, true, false}));
    EXPECT_EQ(HomePriorityGlyph::filled(TaskPriority::normal), 0);
    for (const auto& bar : HomePriorityGlyph::bars(0))
        EXPECT_FALSE(bar.isOn);
}

} // namespace
