#include "meetings/calendar/CalendarSourceStore.h"
#include "meetings/calendar/CalendarSubscriptions.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QByteArray kFeed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:feed-1\r\n"
                         "DTSTART:20260310T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Subscriptions : ::testing::Test {
    test::FakeHttpServer server;
    QtHttpClient client;
    QString cache = test::makeTempDir(QStringLiteral("calendar-cache"));
    QStringList sources {server.baseUrl() + QStringLiteral("/feed.ics")};
    CalendarSubscriptions subscriptions {client, [this] { return sources; }, cache};
    QStringList fetched, failed;

    void SetUp() override
    {
        QObject::connect(&subscriptions, &CalendarSubscriptions::fetched, [this](const QString& s) { fetched << s; });
        QObject::connect(&subscriptions, &CalendarSubscriptions::failed,
            [this](const QString&, const QString& reason) { failed << reason; });
    }
    QString copy() const { return CalendarSourceStore::filePath(sources[0], cache); }
    bool settle(int fetches, int failures)
    {
        return test::waitFor([&] { return fetched.size() >= fetches && failed.size() >= failures; });
    }
};

} // namespace

TEST_F(Subscriptions, KeepsTheFeedsCopyForTheUserAloneAndTheLastGoodOneWhenTheServerFails)
{
    server.enqueue("GET", "/feed.ics", test::FakeHttpResponse::text(200, kFeed));
    subscriptions.refresh();
    ASSERT_TRUE(settle(1, 0));
    EXPECT_EQ(readAll(copy()), kFeed);
    EXPECT_EQ(QFileInfo(copy()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // An error status, a page that is not a calendar and a dropped connection each leave the copy as it was.
    server.enqueue("GET", "/feed.ics", test::FakeHttpResponse::text(500, "oops"));
    server.enqueue("GET", "/feed.ics", test::FakeHttpResponse::text(200, "<html>Sign in</html>"));
    server.enqueue("GET", "/feed.ics", test::FakeHttpResponse::drop());
    for (int i = 1; i <= 3; ++i) {
        subscriptions.refresh();
        ASSERT_TRUE(settle(1, i));
    }
    EXPECT_EQ(failed.value(0), QStringLiteral("status 500"));
    EXPECT_EQ(readAll(copy()), kFeed);
}

TEST_F(Subscriptions, StopsAFeedLargerThanTheCap)
{
    test::FakeHttpResponse huge;
    const QByteArray chunk(1024 * 1024, 'x');
    for (qint64 sent = 0; sent <= CalendarSourceStore::maxSourceBytes; sent += chunk.size())
        huge.chunks << chunk;
    server.enqueue("GET", "/feed.ics", huge);
    subscriptions.refresh();
    ASSERT_TRUE(settle(0, 1));
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("larger than"))) << failed[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy()));
}

TEST_F(Subscriptions, NeverAsksAPlainHttpServerBeyondThisMachine)
{
    sources = {QStringLiteral("http://calendar.example.org/feed.ics")};
    subscriptions.refresh();
    EXPECT_EQ(failed, QStringList {QStringLiteral("not https")});
    EXPECT_EQ(server.requestCount(), 0);
}
