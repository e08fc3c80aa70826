#include "meetings/calendar/CalendarReminders.h"
#include "testing/TestEnv.h"

#include <QThread>
#include <QTimeZone>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

// At launch the watch read a calendar of many recurring events on the main thread and held the window back for
// as long as the expansion took: the read runs elsewhere, and the watch plans once it ends.
TEST(CalendarReminderWatch, ReadsTheDaysEventsOffTheMainThread)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 50), QTimeZone::utc());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> readOnMain {false};
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    CalendarReminderWatch::Environment env;
    env.now = [now] { return now; };
    env.enabled = [] { return true; };
    env.leadMinutes = [] { return qint64(2); };
    env.todaysEvents = [&, released](const QDateTime&) {
        readOnMain = QThread::currentThreadId() == mainThread;
        released.wait();
        CalendarEventSnapshot event;
        event.id = QStringLiteral("review");
        event.title = QStringLiteral("Design review");
        event.start = now.addSecs(600);
        event.end = now.addSecs(2400);
        return QList<CalendarEventSnapshot> {event};
    };
    env.post = [](const QString&, const QString&) {};
    env.offMain = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    CalendarReminderWatch watch(env);

    watch.start(); // returns while the read is still held
    EXPECT_EQ(watch.heldCount(), 0);
    watch.start(); // a second pass while reading starts no second read
    release.set_value();
    EXPECT_TRUE(test::waitFor([&] { return watch.heldCount() == 1; }));
    EXPECT_FALSE(readOnMain.load());
}
