#include "diagnostics/MarrowbeckLog.h"
#include "meetings/calendar/CalendarProbe.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray busyEventAround(const QDateTime& now, const char* uid)
{
    const auto stamp
        = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1(); };
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + QByteArray(uid) + "\r\nSUMMARY:Sync\r\nDTSTART:"
        + stamp(now.addSecs(-60)) + "\r\nDTEND:" + stamp(now.addSecs(1800)) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The calendar lines the log receives while the fixture lives.
struct CalendarLogLines {
    std::mutex mutex;
    QStringList lines;
    CalendarLogLines()
    {
        MarrowbeckLog::flush();
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            if (line.contains(QLatin1String("calendar: match")) || line.contains(QLatin1String("calendar: access"))) {
                std::lock_guard lock(mutex);
                lines << line;
            }
        });
    }
    ~CalendarLogLines() { MarrowbeckLog::setSystemLogEcho({}); }
    QStringList take()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

struct CalendarSources : ::testing::Test {
    QString folder = test::makeTempDir(QStringLiteral("calendars"));
    QStringList sources;
    CalendarSourceStore store {[this] { return sources; }, folder + QStringLiteral("/cache")};
    QDateTime now = QDateTime::currentDateTimeUtc();

    void TearDown() override { Prefs::d().remove(QString::fromLatin1(PrefsKey::calendarConnectionEnabled)); }
};

} // namespace

TEST_F(CalendarSources, AccessIsNotDeterminedWithoutSourcesDeniedWhenNoneReadsAndFullWhenOneDoes)
{
    EXPECT_EQ(store.status(), CalendarAuthorizationStatus::notDetermined);
    sources << folder + QStringLiteral("/missing.ics") << QStringLiteral("http://calendar.example.org/feed.ics");
    EXPECT_EQ(store.status(), CalendarAuthorizationStatus::denied) << "missing file, plain-http feed";
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/garbage.ics"), "<html>not a calendar</html>"));
    sources << folder + QStringLiteral("/garbage.ics");
    EXPECT_EQ(store.status(), CalendarAuthorizationStatus::denied);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/work.ics"), busyEventAround(now, "work-1")));
    sources << QStringLiteral("file://") + folder + QStringLiteral("/work.ics");
    EXPECT_EQ(store.status(), CalendarAuthorizationStatus::fullAccess);
    const auto events = CalendarProbe::todaysEvents(now, QTimeZone::systemTimeZone(), store);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].id, QStringLiteral("work-1"));
}

TEST_F(CalendarSources, AccessDecisionFollowsWhatTheSourcesReadAndNeverNamesThem)
{
    CalendarLogLines log;
    const QString feed = QStringLiteral("https://calendar.example.org/private/feed.ics?token=s3cret");
    CalendarProbe::logAccessDecision(store);
    sources << feed;
    CalendarProbe::logAccessDecision(store);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/work.ics"), busyEventAround(now, "work-1")));
    sources << folder + QStringLiteral("/work.ics");
    CalendarProbe::logAccessDecision(store);
    const QStringList lines = log.take();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("calendar: access decision=ask")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("calendar: access decision=disabled")));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String("calendar: access decision=proceed")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1String("s3cret")) || line.contains(QLatin1String("work.ics")));
}

TEST_F(CalendarSources, ReadsAFileAgainOnlyOnceItChanged)
{
    const QString path = folder + QStringLiteral("/work.ics");
    ASSERT_TRUE(writeFile(path, busyEventAround(now, "first")));
    sources << path;
    const QDateTime from = now.addSecs(-3600), to = now.addSecs(3600);
    ASSERT_EQ(store.events(from, to, QTimeZone::utc()).value(0).id, QStringLiteral("first"));
    // A different size is a change even within the same second of modification time.
    ASSERT_TRUE(writeFile(path, busyEventAround(now, "second-version")));
    EXPECT_EQ(store.events(from, to, QTimeZone::utc()).value(0).id, QStringLiteral("second-version"));
}

TEST_F(CalendarSources, MapsFeedsToTheirCachedCopiesAndPathsToThemselves)
{
    const QString cache = QStringLiteral("/c");
    const auto feed = CalendarSourceStore::subscriptionUrl(QStringLiteral("webcal://cal.example.org/u/1.ics"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->toString(), QStringLiteral("https://cal.example.org/u/1.ics"));
    EXPECT_EQ(CalendarSourceStore::filePath(QStringLiteral("https://cal.example.org/u/1.ics"), cache),
        CalendarSourceStore::cachedCopyPath(cache, *feed));
    EXPECT_TRUE(CalendarSourceStore::subscriptionUrl(QStringLiteral("http://127.0.0.1:8080/a.ics")));
    EXPECT_FALSE(CalendarSourceStore::subscriptionUrl(QStringLiteral("http://cal.example.org/a.ics")));
    EXPECT_FALSE(CalendarSourceStore::subscriptionUrl(QStringLiteral("ftp://cal.example.org/a.ics")));
    EXPECT_EQ(CalendarSourceStore::filePath(QStringLiteral("http://cal.example.org/a.ics"), cache), QString());
    EXPECT_EQ(CalendarSourceStore::filePath(QStringLiteral(" /home/me/cal/../work.ics "), cache),
        QStringLiteral("/home/me/work.ics"));
}

TEST_F(CalendarSources, MatchWritesOneLineNamingTheEventOnlyWhileTheConnectionIsOn)
{
    CalendarLogLines log;
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/work.ics"), busyEventAround(now, "sync-42")));
    sources << folder + QStringLiteral("/work.ics");

    EXPECT_EQ(CalendarProbe::match(now, now, store), std::nullopt) << "connection off (unset)";
    EXPECT_TRUE(log.take().isEmpty());

    Prefs::d().set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), true);
    const auto matched = CalendarProbe::match(now, now, store);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->title, QStringLiteral("Sync"));
    EXPECT_EQ(log.take(), QStringList {QStringLiteral("calendar: match id=sync-42")});

    sources = {folder + QStringLiteral("/missing.ics")};
    EXPECT_EQ(CalendarProbe::match(now, now, store), std::nullopt);
    EXPECT_EQ(log.take(), QStringList {QStringLiteral("calendar: match none")});
}

// Invitations every minute, a minute long, listed before the 32-minute meeting the user is in: one of their
// occurrences always starts later than the meeting, and it named the meeting.
TEST_F(CalendarSources, MatchNamesTheMeetingTheCallIsInOverMinuteLongCopies)
{
    const auto stamp
        = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1(); };
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 3; ++i)
        text += "BEGIN:VEVENT\r\nUID:sync-" + QByteArray::number(i) + "\r\nSUMMARY:Sync " + QByteArray::number(i)
            + "\r\nDTSTART:19700101T000000Z\r\nDTEND:19700101T000100Z\r\nRRULE:FREQ=MINUTELY;COUNT=100000000\r\n"
              "END:VEVENT\r\n";
    text += "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Design review\r\nDTSTART:" + stamp(now.addSecs(-120))
        + "\r\nDTEND:" + stamp(now.addSecs(1800)) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/work.ics"), text));
    sources << folder + QStringLiteral("/work.ics");
    Prefs::d().set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), true);
    const auto matched = CalendarProbe::match(now, now, store);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->title, QStringLiteral("Design review"));
}

TEST(CalendarPrefs, ReadsTheSourcesAsATrimmedListWithoutBlanks)
{
    const QString key = QString::fromLatin1(PrefsKey::calendarSources);
    Prefs::d().set(key, QStringList {QStringLiteral(" /a.ics "), QStringLiteral("  "), QStringLiteral("webcal://x/y")});
    EXPECT_EQ(Prefs::calendarSources(), (QStringList {QStringLiteral("/a.ics"), QStringLiteral("webcal://x/y")}));
    Prefs::d().set(key, QStringLiteral("/only.ics"));
    EXPECT_EQ(Prefs::calendarSources(), QStringList {QStringLiteral("/only.ics")});
    Prefs::d().remove(key);
    EXPECT_TRUE(Prefs::calendarSources().isEmpty());
}
