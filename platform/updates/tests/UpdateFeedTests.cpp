#include "platform/updates/UpdateFeed.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:u=\"https://example.invalid/updates\"><channel>"
           "<title>Tollvane</title>"
        + items + "</channel></rss>";
}

QByteArray item(const char* version, const char* display, const char* url = "https://example.invalid/t.tar.gz")
{
    return QByteArray("<item><title>Tollvane</title><enclosure url=\"") + url + "\" u:version=\"" + version
        + "\" u:shortVersionString=\"" + display + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
}

struct Outcome {
    QString kind;
    UpdateFeed::Item item;
    int code = 0;
};

Outcome checkOnce(UpdateFeed& updates)
{
    Outcome outcome;
    bool done = false;
    QObject::connect(&updates, &UpdateFeed::found, [&](const UpdateFeed::Item& i) {
        outcome = {QStringLiteral("found"), i, 0};
    });
    QObject::connect(&updates, &UpdateFeed::notFound, [&] { outcome.kind = QStringLiteral("none"); });
    QObject::connect(&updates, &UpdateFeed::failed, [&](int code, const QString&) {
        outcome = {QStringLiteral("failed"), {}, code};
    });
    QObject::connect(&updates, &UpdateFeed::finished, [&] { done = true; });
    updates.check();
    EXPECT_TRUE(test::waitFor([&] { return done; }, 10000));
    return outcome;
}

} // namespace

TEST(UpdateFeed, TheNewestItemWinsByVersionNotByOrder)
{
    const auto parsed = UpdateFeed::parse(feed(item("1.9.0", "1.9") + item("1.10.0", "1.10") + item("1.2.0", "1.2")));
    ASSERT_TRUE(parsed.error.isEmpty());
    ASSERT_TRUE(parsed.newest);
    EXPECT_EQ(parsed.newest->version, QStringLiteral("1.10"));
    EXPECT_EQ(UpdateFeed::parse(feed({})).newest, std::nullopt);
    EXPECT_FALSE(UpdateFeed::parse("<html>").error.isEmpty());
    EXPECT_FALSE(UpdateFeed::parse("<rss><channel><item>").error.isEmpty()); // cut short
}

TEST(UpdateFeed, AChecksOverHttpFindsANewerVersionOnlyAndReportsFailures)
{
    test::FakeHttpServer server;
    const struct {
        test::FakeHttpResponse response;
        const char* current;
        const char* kind;
    } cases[] = {
        {test::FakeHttpResponse::text(200, feed(item("2.1.0", "2.1"))), "2.0.0", "found"},
        {test::FakeHttpResponse::text(200, feed(item("2.0.0", "2.0"))), "2.0.0", "none"},
        {test::FakeHttpResponse::text(200, feed(item("1.0.0", "1.0"))), "2.0.0", "none"},
        {test::FakeHttpResponse::text(500, "oops"), "2.0.0", "failed"},
        {test::FakeHttpResponse::text(200, "not xml at all"), "2.0.0", "failed"},
        {test::FakeHttpResponse::drop(), "2.0.0", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        server.enqueue("GET", "/appcast.xml", c.response);
        UpdateFeed updates(server.url(QStringLiteral("/appcast.xml")), QString::fromLatin1(c.current));
        const Outcome outcome = checkOnce(updates);
        EXPECT_EQ(outcome.kind, QString::fromLatin1(c.kind));
        if (outcome.kind == QLatin1String("found")) {
            EXPECT_EQ(outcome.item.version, QStringLiteral("2.1"));
        }
    }
}
