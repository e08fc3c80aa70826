#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "platform/analytics/MemoryAnalyticsClient.h"
#include "platform/analytics/QueuedAnalyticsClient.h"
#include "platform/http/QtHttpClient.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/CrashSentinel.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Fresh preferences, and the error reporter's hooks taken down again after each test.
class AnalyticsFixture : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(defaults); }
    void TearDown() override
    {
        ErrorReporter::setCapture({});
        ErrorReporter::setSentinel({});
        UserDefaults::setStandard(nullptr);
    }
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
};

class AnalyticsTest : public AnalyticsFixture {
protected:
    int logCount(const QString& text)
    {
        MarrowbeckLog::flush();
        return QString::fromUtf8(test::readAll(MarrowbeckLog::url())).count(text);
    }

    std::shared_ptr<MemoryAnalyticsClient> client = std::make_shared<MemoryAnalyticsClient>();
    Analytics analytics {client};
    const Analytics::Configuration configuration {
        QStringLiteral("project-key"), QUrl(QStringLiteral("https://ingest.invalid/batch"))};
};

} // namespace

TEST_F(AnalyticsTest, NothingIsSentBeforeConfigure)
{
    analytics.capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteCreated));
    analytics.identify(QStringLiteral("U"));
    analytics.reset();
    analytics.recordTermination(QStringLiteral("vault"));
    EXPECT_FALSE(analytics.isConfigured());
    EXPECT_TRUE(client->calls().isEmpty());
}

TEST_F(AnalyticsTest, WithoutAProjectKeyAnalyticsStaysOffButTheHooksAreInstalled)
{
    const int before = logCount(QStringLiteral("analytics disabled: no token"));
    analytics.configure({QString(), QUrl()});
    EXPECT_FALSE(analytics.isConfigured());
    EXPECT_EQ(logCount(QStringLiteral("analytics disabled: no token")), before + 1);
    EXPECT_TRUE(client->setups().isEmpty());

    // the sentinel hook records the area even while analytics is off
    ErrorReporter::report(ErrorArea::paste, QStringLiteral("nope"), QStringLiteral("x"));
    EXPECT_EQ(test::readAll(QDir(CrashSentinel::defaultDir()).filePath(QStringLiteral("crash-sentinel"))),
        QByteArray("paste"));
    EXPECT_TRUE(client->calls().isEmpty());
}

TEST_F(AnalyticsTest, ConfigureSetsUpTheClientOnceAndForwardsReportedErrors)
{
    const int before = logCount(QStringLiteral("analytics configured"));
    analytics.configure(configuration);
    analytics.configure(configuration);
    ASSERT_TRUE(analytics.isConfigured());
    EXPECT_EQ(logCount(QStringLiteral("analytics configured")), before + 1);
    ASSERT_EQ(client->setups().size(), 1);
    const auto setup = client->setups().first();
    EXPECT_EQ(setup.projectKey, QStringLiteral("project-key"));
    EXPECT_EQ(setup.host, configuration.ingestionEndpoint);
    EXPECT_FALSE(setup.optOut);
    EXPECT_TRUE(setup.captureApplicationLifecycleEvents);

    ErrorReporter::report(ErrorArea::vault, QStringLiteral("Bad-Code"), QStringLiteral("/home/a/x.md"));
    EXPECT_EQ(client->captured(),
        (QList<MemoryAnalyticsClient::Captured> {
            {QStringLiteral("app_error"), {{"area", "vault"}, {"code", "invalid_code"}}}}));
}

TEST_F(AnalyticsTest, OptedOutAtLaunchIsStillConfigured)
{
    defaults->set(QStringLiteral("analyticsOptOut"), true);
    analytics.configure(configuration);
    EXPECT_TRUE(analytics.isConfigured());
    EXPECT_TRUE(client->setups().first().optOut);
    analytics.capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteEdited));
    EXPECT_TRUE(client->captured().isEmpty());
}

TEST_F(AnalyticsTest, SwitchingSharingCapturesTheToggleWhileTheClientStillListens)
{
    analytics.configure(configuration);
    analytics.setSharingEnabled(false);
    EXPECT_TRUE(defaults->boolean(QStringLiteral("analyticsOptOut")));
    analytics.setSharingEnabled(true);
    EXPECT_FALSE(defaults->boolean(QStringLiteral("analyticsOptOut")));
    EXPECT_EQ(client->calls(),
        (QStringList {
            "setup", "capture analytics_opt_out_toggled", "optOut", "capture analytics_opt_out_toggled", "optIn"}));
    // the opted-out client dropped the second toggle
    EXPECT_EQ(client->captured(),
        (QList<MemoryAnalyticsClient::Captured> {
            {QStringLiteral("analytics_opt_out_toggled"), {{"opted_out", "true"}}}}));
}

TEST_F(AnalyticsTest, SwitchingSharingBeforeConfigureOnlyWritesThePreference)
{
    analytics.setSharingEnabled(false);
    EXPECT_TRUE(defaults->boolean(QStringLiteral("analyticsOptOut")));
    EXPECT_TRUE(client->calls().isEmpty());
}

TEST_F(AnalyticsTest, TerminationAndIdentity)
{
    analytics.configure(configuration);
    analytics.identify(QStringLiteral("0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F"));
    analytics.identify(QString()); // no id, no call
    analytics.reset();
    analytics.recordTermination(QStringLiteral("permissions"));
    analytics.recordTermination(std::nullopt);
    EXPECT_EQ(client->calls(),
        (QStringList {"setup", "identify 0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F", "reset", "capture app_terminated",
            "capture onboarding_abandoned", "flush", "capture app_terminated", "flush"}));
}

TEST_F(AnalyticsTest, TheKeyAndTheEndpointAreSettings)
{
    EXPECT_TRUE(Analytics::configurationFromSettings().projectKey.isEmpty());
    defaults->set(QStringLiteral("analyticsProjectKey"), QStringLiteral("  pk \n"));
    defaults->set(QStringLiteral("analyticsIngestionEndpoint"), QStringLiteral("https://collect.example/batch"));
    const auto c = Analytics::configurationFromSettings();
    EXPECT_EQ(c.projectKey, QStringLiteral("pk"));
    EXPECT_EQ(c.ingestionEndpoint, QUrl(QStringLiteral("https://collect.example/batch")));
}

namespace {

// The facade over the platform's own client, talking to a collection server on loopback.
class AnalyticsOverTheWireTest : public AnalyticsFixture {
protected:
    test::FakeHttpServer server;
    QtHttpClient http;
    std::shared_ptr<QueuedAnalyticsClient> client = std::make_shared<QueuedAnalyticsClient>(http);
    Analytics analytics {client};
};

} // namespace

TEST_F(AnalyticsOverTheWireTest, NothingLeavesWithoutACollectionAddress)
{
    defaults->set(QStringLiteral("analyticsProjectKey"), QStringLiteral("pk"));
    analytics.configure();
    ASSERT_TRUE(analytics.isConfigured()); // a key alone configures the client, which only queues
    analytics.capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteCreated));
    analytics.flush();
    test::waitFor([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_GT(client->queuedCount(), 0);
}

TEST_F(AnalyticsOverTheWireTest, EventsReachTheConfiguredAddressWithNothingAboutTheUser)
{
    server.enqueue("POST", "/batch", test::FakeHttpResponse::json(200, "{}"));
    defaults->set(QStringLiteral("analyticsProjectKey"), QStringLiteral("pk"));
    defaults->set(QStringLiteral("analyticsIngestionEndpoint"), server.url(QStringLiteral("/batch")).toString());
    analytics.configure();
    analytics.identify(QStringLiteral("0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F"));
    ErrorReporter::report(ErrorArea::auth, QStringLiteral("magic_link_send_failed"),
        QStringLiteral("could not send the link to anna@example.com"));
    analytics.recordTermination(std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }));

    const QByteArray body = server.requests().first().body;
    EXPECT_FALSE(body.contains("anna")); // the message and the address never leave
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(root.value("api_key").toString(), QStringLiteral("pk"));
    QStringList events;
    for (const auto& e : root.value("batch").toArray()) {
        const QJsonObject event = e.toObject();
        events << event.value("event").toString();
        EXPECT_EQ(event.keys(), (QStringList {"distinct_id", "event", "properties", "timestamp"}));
    }
    EXPECT_EQ(events, (QStringList {"application_opened", "app_error", "app_terminated"}));
    const QJsonObject error = root.value("batch").toArray().at(1).toObject();
    EXPECT_EQ(
        error.value("properties").toObject(), (QJsonObject {{"area", "auth"}, {"code", "magic_link_send_failed"}}));
    EXPECT_EQ(error.value("distinct_id").toString(), QStringLiteral("0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F"));
}
