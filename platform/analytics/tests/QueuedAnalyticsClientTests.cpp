#include "platform/analytics/MemoryAnalyticsClient.h"
#include "platform/analytics/QueuedAnalyticsClient.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;

namespace {

class QueuedAnalyticsClientTest : public ::testing::Test {
protected:
    AnalyticsClient::Configuration config(bool optOut = false)
    {
        return {QStringLiteral("project-key"), server.url(QStringLiteral("/batch")), optOut, false};
    }
    QJsonArray batchOf(int request)
    {
        return QJsonDocument::fromJson(server.requests().at(request).body).object().value("batch").toArray();
    }
    // Lets queued network work run, then settles.
    void settle(int ms = 150)
    {
        test::waitFor([] { return false; }, ms);
    }

    FakeHttpServer server;
    QtHttpClient http;
    QueuedAnalyticsClient client {http};
};

} // namespace

TEST_F(QueuedAnalyticsClientTest, SendsNothingWithoutAHostAndKeepsTheNewestEvents)
{
    client.setup({QStringLiteral("project-key"), QUrl(), false, true});
    for (int i = 0; i < QueuedAnalyticsClient::maxQueued + 5; ++i)
        client.capture(QStringLiteral("e%1").arg(i), {});
    client.flush();
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(client.queuedCount(), QueuedAnalyticsClient::maxQueued);
}

TEST_F(QueuedAnalyticsClientTest, FlushSendsOneBatchWithTheKeyNamesAndProperties)
{
    server.enqueue("POST", "/batch", FakeHttpResponse::json(200, "{}"));
    client.setup(config());
    client.capture(QStringLiteral("dictation_transcribed"),
        {{QStringLiteral("duration_ms"), QStringLiteral("1520")}, {QStringLiteral("word_count"), QStringLiteral("7")}});
    client.capture(QStringLiteral("app_terminated"), {});
    client.flush();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1 && client.queuedCount() == 0; }));

    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("api_key").toString(), QStringLiteral("project-key"));
    const QJsonArray batch = batchOf(0);
    ASSERT_EQ(batch.size(), 2);
    const QJsonObject first = batch[0].toObject();
    EXPECT_EQ(first.value("event").toString(), QStringLiteral("dictation_transcribed"));
    EXPECT_EQ(first.value("properties").toObject(), (QJsonObject {{"duration_ms", "1520"}, {"word_count", "7"}}));
    EXPECT_FALSE(first.value("distinct_id").toString().isEmpty());
    EXPECT_TRUE(first.value("timestamp").toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(batch[1].toObject().value("properties").toObject(), QJsonObject());
}

TEST_F(QueuedAnalyticsClientTest, AFullBatchFlushesItselfAndIdentifyOnlyChangesTheId)
{
    server.enqueue("POST", "/batch", FakeHttpResponse::json(200, "{}"));
    client.setup(config());
    client.capture(QStringLiteral("before"), {});
    client.identify(QStringLiteral("USER-ID"));
    for (int i = 1; i < QueuedAnalyticsClient::flushAt - 1; ++i)
        client.capture(QStringLiteral("note_opened"), {{QStringLiteral("source"), QStringLiteral("list")}});
    client.reset();
    client.capture(QStringLiteral("after"), {});
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }));
    const QJsonArray batch = batchOf(0);
    ASSERT_EQ(batch.size(), QueuedAnalyticsClient::flushAt);
    const QString anonymous = batch.first().toObject().value("distinct_id").toString();
    const QString afterSignOut = batch.last().toObject().value("distinct_id").toString();
    EXPECT_NE(anonymous, QStringLiteral("USER-ID"));
    EXPECT_NE(afterSignOut, QStringLiteral("USER-ID"));
    EXPECT_NE(afterSignOut, anonymous); // a fresh anonymous id, not the one from before sign-in
    for (qsizetype i = 1; i < batch.size() - 1; ++i)
        EXPECT_EQ(batch[i].toObject().value("distinct_id").toString(), QStringLiteral("USER-ID"));
    for (const auto& e : batch) // nothing about the person: only these four keys
        EXPECT_EQ(e.toObject().keys(), (QStringList {"distinct_id", "event", "properties", "timestamp"}));
}

TEST_F(QueuedAnalyticsClientTest, OptedOutDropsEventsAndOptingInResumes)
{
    server.enqueue("POST", "/batch", FakeHttpResponse::json(200, "{}"));
    client.setup(config(true));
    EXPECT_TRUE(client.isOptedOut());
    client.capture(QStringLiteral("dropped"), {});
    client.flush();
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(client.queuedCount(), 0);

    client.optIn();
    client.capture(QStringLiteral("kept"), {});
    client.flush();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(batchOf(0).size(), 1);

    client.capture(QStringLiteral("queued"), {});
    client.optOut();
    EXPECT_EQ(client.queuedCount(), 0);
}

TEST_F(QueuedAnalyticsClientTest, AFailedBatchIsSentAgainAtTheNextFlush)
{
    server.enqueue("POST", "/batch", FakeHttpResponse::json(503, "{}"));
    server.enqueue("POST", "/batch", FakeHttpResponse::json(200, "{}"));
    client.setup(config());
    client.capture(QStringLiteral("a"), {});
    client.capture(QStringLiteral("b"), {});
    client.flush();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1 && client.queuedCount() == 2; }));
    client.capture(QStringLiteral("c"), {});
    client.flush();
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 2 && client.queuedCount() == 0; }));
    QStringList names;
    for (const auto& e : batchOf(1))
        names << e.toObject().value("event").toString();
    EXPECT_EQ(names, (QStringList {"a", "b", "c"}));
}

TEST_F(QueuedAnalyticsClientTest, LifecycleCaptureRecordsTheOpeningAtSetup)
{
    client.setup({QStringLiteral("k"), QUrl(), false, true});
    EXPECT_EQ(client.queuedCount(), 1);
    QueuedAnalyticsClient quiet(http);
    quiet.setup({QStringLiteral("k"), QUrl(), false, false});
    EXPECT_EQ(quiet.queuedCount(), 0);
}

TEST_F(QueuedAnalyticsClientTest, AClientGoneBeforeItsBatchReturnsIsNotTouched)
{
    server.enqueue("POST", "/batch", FakeHttpResponse::json(200, "{}").after(100));
    {
        QueuedAnalyticsClient brief(http);
        brief.setup(config());
        brief.capture(QStringLiteral("x"), {});
        brief.flush();
    }
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }));
    settle(250);
}

TEST(MemoryAnalyticsClient, RecordsCallsInOrder)
{
    MemoryAnalyticsClient client;
    client.setup({QStringLiteral("k"), QUrl(), true, true});
    client.capture(QStringLiteral("dropped"), {});
    client.optIn();
    client.capture(QStringLiteral("kept"), {});
    client.flush();
    EXPECT_EQ(client.calls(), (QStringList {"setup", "capture dropped", "optIn", "capture kept", "flush"}));
    EXPECT_EQ(client.captured().size(), 1);
}
