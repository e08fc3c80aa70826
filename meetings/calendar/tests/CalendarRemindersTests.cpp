#include "meetings/calendar/CalendarReminders.h"
#include "meetings/calendar/HomeCalendarLoad.h"
#include "foundation/OffMainThread.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <atomic>
#include <memory>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QDateTime reminderNineFifty = QDateTime(QDate(2026, 3, 2), QTime(9, 50), QTimeZone::utc());

CalendarEventSnapshot reminderEvent(const QString& id, const QDateTime& start, const QString& title = QStringLiteral("Sync"))
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = title;
    e.start = start;
    e.end = start.addSecs(1800);
    return e;
}

TEST(CalendarReminderPlan, DecidesEventByEvent)
{
    using Plan = CalendarReminderPlan;
    const QDateTime ten = reminderNineFifty.addSecs(600);
    CalendarEventSnapshot allDay = reminderEvent(QStringLiteral("a"), ten);
    allDay.isAllDay = true;
    CalendarEventSnapshot free = reminderEvent(QStringLiteral("f"), ten);
    free.availability = CalendarEventAvailability::free;
    struct Row {
        const char* name;
        CalendarEventSnapshot event;
        QDateTime now;
        qint64 lead;
        bool enabled;
        Plan::Decision want;
    };
    const QList<Row> rows = {
        {"ahead", reminderEvent(QStringLiteral("e"), ten), reminderNineFifty, 2, true, Plan::Decision::schedule(ten.addSecs(-120))},
        {"free is reminded too", free, reminderNineFifty, 2, true, Plan::Decision::schedule(ten.addSecs(-120))},
        {"off", reminderEvent(QStringLiteral("e"), ten), reminderNineFifty, 2, false, Plan::Decision::skipped(Plan::SkipReason::disabled)},
        {"all day", allDay, reminderNineFifty, 2, true, Plan::Decision::skipped(Plan::SkipReason::allDay)},
        {"starts now", reminderEvent(QStringLiteral("e"), ten), ten, 2, true, Plan::Decision::skipped(Plan::SkipReason::alreadyStarted)},
        {"inside the lead", reminderEvent(QStringLiteral("e"), ten), ten.addSecs(-90), 2, true, Plan::Decision::skipped(Plan::SkipReason::leadTimePassed)},
        {"exactly at the lead", reminderEvent(QStringLiteral("e"), ten), ten.addSecs(-120), 2, true, Plan::Decision::skipped(Plan::SkipReason::leadTimePassed)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Plan::decision(row.event, row.now, row.lead, row.enabled), row.want) << row.name;
    EXPECT_EQ(Plan::body(1), QStringLiteral("Starts in 1 minute."));
    EXPECT_EQ(Plan::body(2), QStringLiteral("Starts in 2 minutes."));
    EXPECT_EQ(Plan::title(reminderEvent(QStringLiteral("e"), ten, QString())), QStringLiteral("Upcoming call"));
}

// A watch over a calendar the test edits, with the posted notices collected.
struct ReminderWatchFixture {
    QList<CalendarEventSnapshot> events;
    bool enabled = true;
    qint64 lead = 2;
    QStringList posted;
    CalendarReminderWatch watch {[this] {
        CalendarReminderWatch::Environment env;
        env.now = [] { return reminderNineFifty; };
        env.enabled = [this] { return enabled; };
        env.leadMinutes = [this] { return lead; };
        env.todaysEvents = [this](const QDateTime&) { return events; };
        env.post = [this](const QString& title, const QString& body) { posted << title + QLatin1Char('|') + body; };
        return env;
    }()};
};

TEST(CalendarReminderWatch, PostsOnceAtTheLeadAndNotBefore)
{
    ReminderWatchFixture f;
    f.events = {reminderEvent(QStringLiteral("e"), reminderNineFifty.addSecs(600))};
    f.watch.refresh(reminderNineFifty);
    f.watch.refresh(reminderNineFifty.addSecs(420));
    EXPECT_TRUE(f.posted.isEmpty());
    f.watch.refresh(reminderNineFifty.addSecs(480));
    f.watch.refresh(reminderNineFifty.addSecs(540));
    EXPECT_EQ(f.posted, QStringList {QStringLiteral("Sync|Starts in 2 minutes.")});
}

TEST(CalendarReminderWatch, EachOccurrenceOfARecurringEventIsRemindedOnce)
{
    ReminderWatchFixture f;
    CalendarEventSnapshot monday = reminderEvent(QStringLiteral("daily"), reminderNineFifty.addSecs(600));
    monday.isRecurringOccurrence = true;
    CalendarEventSnapshot tuesday = monday;
    tuesday.start = monday.start.addDays(1);
    f.events = {monday};
    f.watch.refresh(reminderNineFifty);
    f.watch.refresh(reminderNineFifty.addSecs(480));
    f.events = {tuesday};
    f.watch.refresh(reminderNineFifty.addDays(1));
    f.watch.refresh(reminderNineFifty.addDays(1).addSecs(480));
    f.watch.refresh(reminderNineFifty.addDays(1).addSecs(500));
    EXPECT_EQ(f.posted.size(), 2);
}

TEST(CalendarReminderWatch, HeldNoticesFollowTheCalendarUntilTheirInstant)
{
    {
        SCOPED_TRACE("moved later: announced at the new time only");
        ReminderWatchFixture f;
        f.events = {reminderEvent(QStringLiteral("e"), reminderNineFifty.addSecs(600))};
        f.watch.refresh(reminderNineFifty);
        f.events = {reminderEvent(QStringLiteral("e"), reminderNineFifty.addSecs(4200))};
        f.watch.refresh(reminderNineFifty.addSecs(480));
        EXPECT_TRUE(f.posted.isEmpty());
        f.watch.refresh(reminderNineFifty.addSecs(4080));
        EXPECT_EQ(f.posted.size(), 1);
    }
    {
        SCOPED_TRACE("deleted: never announced");
        ReminderWatchFixture f;
        f.events = {reminderEvent(QStringLiteral("e"), reminderNineFifty.addSecs(600))};
        f.watch.refresh(reminderNineFifty);
        f.events.clear();
        f.watch.refresh(reminderNineFifty.addSecs(480));
        EXPECT_TRUE(f.posted.isEmpty());
        EXPECT_EQ(f.watch.heldCount(), 0);
    }
    {
        SCOPED_TRACE("calendar off at the instant: dropped, not posted when it comes back");
        ReminderWatchFixture f;
        f.events = {reminderEvent(QStringLiteral("e"), reminderNineFifty.addSecs(600))};
        f.watch.refresh(reminderNineFifty);
        f.enabled = false;
        f.watch.refresh(reminderNineFifty.addSecs(480));
        f.enabled = true;
        f.watch.refresh(reminderNineFifty.addSecs(500));
        EXPECT_TRUE(f.posted.isEmpty());
    }
    {
        SCOPED_TRACE("first seen inside the lead: never announced; lead 1 and untitled");
        ReminderWatchFixture f;
        f.lead = 1;
        f.events = {reminderEvent(QStringLiteral("late"), reminderNineFifty.addSecs(50)),
            reminderEvent(QStringLiteral("u"), reminderNineFifty.addSecs(600), QString())};
        f.watch.refresh(reminderNineFifty);
        f.watch.refresh(reminderNineFifty.addSecs(540));
        EXPECT_EQ(f.posted, QStringList {QStringLiteral("Upcoming call|Starts in 1 minute.")});
    }
}

TEST(HomeCalendarLoad, ImmediateOutcome)
{
    const QList<CalendarEventSnapshot> shown = {reminderEvent(QStringLiteral("e"), reminderNineFifty)};
    using S = CalendarAuthorizationStatus;
    EXPECT_EQ(HomeCalendarLoad::immediate(false, S::fullAccess, shown).hint, CalendarHint::settingOff);
    for (S status : {S::notDetermined, S::restricted, S::denied, S::writeOnly})
        EXPECT_EQ(HomeCalendarLoad::immediate(true, status, shown).hint, CalendarHint::accessDenied);
    EXPECT_EQ(HomeCalendarLoad::immediate(true, S::fullAccess, shown).events, shown);
    EXPECT_EQ(HomeCalendarLoad::immediate(true, std::nullopt, std::nullopt).events, QList<CalendarEventSnapshot>());
}

TEST(HomeCalendarLoad, OnlyTheNewestLoadIsDelivered)
{
    CalendarStatusCache cache([] { return CalendarAuthorizationStatus::fullAccess; });
    // What the callbacks touch lives as long as the last of them, and the held read is let go however the test
    // ends: no callback outlives what it writes to.
    struct State {
        std::atomic<bool> release {false};
        QList<HomeCalendarOutcome> delivered;
    };
    const auto state = std::make_shared<State>();
    const std::shared_ptr<void> letGo(nullptr, [state](void*) { state->release = true; });
    // The shared pool with one thread, as on a one-core machine: a newer load is not kept behind an older one that
    // waits.
    const int sharedThreads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const std::shared_ptr<void> restore(
        nullptr, [sharedThreads](void*) { QThreadPool::globalInstance()->setMaxThreadCount(sharedThreads); });
    HomeCalendarLoad load;
    load.start(true, cache,
        [state] {
            while (!state->release)
                QThread::msleep(2);
            return QList<CalendarEventSnapshot> {reminderEvent(QStringLiteral("stale"), reminderNineFifty)};
        },
        [state](const HomeCalendarOutcome& o) { state->delivered << o; });
    load.start(false, cache, [] { return QList<CalendarEventSnapshot>(); },
        [state](const HomeCalendarOutcome& o) { state->delivered << o; });
    ASSERT_TRUE(test::waitFor([&] { return !state->delivered.isEmpty(); }));
    // The older read ends and is dropped.
    state->release = true;
    ASSERT_TRUE(test::waitFor([] { return OffMainThread::waitingPool().activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(state->delivered.size(), 1);
    EXPECT_EQ(state->delivered.front().hint, CalendarHint::settingOff);
}

} // namespace
