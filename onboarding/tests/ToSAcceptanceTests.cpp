// The terms acceptance: its fields, the pending record kept until the backend confirms, and the launch retry over
// HTTP against a fake accounts backend.
#include "onboarding/ToSAcceptance.h"
#include "onboarding/tests/FakeAccount.h"
#include "platform/accounts/HttpAccountsBackend.h"
#include "platform/http/QtHttpClient.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;

TEST(ToSAcceptance, PayloadHoldsTheUtcTimeWithoutFractionsAndTheVersion)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1786000000123, Qt::UTC);
    const QMap<QString, QString> payload = ToSAcceptance::payload(at, QStringLiteral("2026-07-17"));
    EXPECT_EQ(payload.size(), 2);
    EXPECT_EQ(payload.value(QStringLiteral("tos_accepted_at")), at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    EXPECT_FALSE(payload.value(QStringLiteral("tos_accepted_at")).contains(QLatin1Char('.')));
    EXPECT_EQ(payload.value(QStringLiteral("tos_version")), QStringLiteral("2026-07-17"));
}

TEST(ToSSyncPlan, PendingRecordNeedsATimeAndFallsBackToTheCurrentVersion)
{
    EXPECT_FALSE(ToSSyncPlan::pendingRecord(0, QStringLiteral("2025-01-01")).has_value());
    const struct {
        std::optional<QString> stored;
        const char* version;
    } cases[] = {
        {std::nullopt, "2026-07-17"},
        {QStringLiteral("  \n"), "2026-07-17"},
        {QStringLiteral(" 2025-01-01 "), "2025-01-01"},
    };
    for (const auto& c : cases) {
        const auto record = ToSSyncPlan::pendingRecord(1786000000, c.stored);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->version, QString::fromLatin1(c.version));
        EXPECT_EQ(record->acceptedAt.toSecsSinceEpoch(), 1786000000);
    }
    EXPECT_FALSE(ToSSyncPlan::shouldSend(false, ToSSyncPlan::pendingRecord(1, std::nullopt)));
    EXPECT_FALSE(ToSSyncPlan::shouldSend(true, std::nullopt));
}

class ToSRetry : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    FakeHttpServer server;
    QtHttpClient http;
    HttpAccountsBackend backend {{server.url(QStringLiteral("/rest/v1")), QStringLiteral("pk-test"),
                                     [] { return std::optional<QString>(QStringLiteral("user-token")); }, 5},
        http};
};

TEST_F(ToSRetry, AFailedWriteKeepsTheRecordAndTheNextSignedInLaunchSendsTheStoredTime)
{
    test::FakeAccount account(&backend);
    account.signIn(QStringLiteral("a@example.com"));
    server.enqueue("PATCH", "/rest/v1/profiles", FakeHttpResponse::text(503, "down"));
    const QDateTime acceptedAt = QDateTime::fromSecsSinceEpoch(1786000000, Qt::UTC);
    ToSSyncPlan::recordNewAcceptance(account, acceptedAt);
    // Stored before anything is sent.
    EXPECT_EQ(Prefs::tosAcceptedAtPending(), 1786000000.0);
    ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 1; }));
    test::waitFor([&] { return false; }, 200);
    EXPECT_EQ(Prefs::tosAcceptedAtPending(), 1786000000.0) << "an unconfirmed write keeps the record";
    EXPECT_EQ(Prefs::tosAcceptedVersionPending(), QStringLiteral("2026-07-17"));

    // A launch without a signed-in session sends nothing and keeps it.
    test::FakeAccount signedOut(&backend);
    ToSSyncPlan::retryPendingIfNeeded(signedOut);
    EXPECT_EQ(signedOut.tosWrites, 0);

    // The next signed-in launch repeats the write with the time of the acceptance, not of the retry.
    server.enqueue("PATCH", "/rest/v1/profiles", FakeHttpResponse::text(204, ""));
    ToSSyncPlan::retryPendingIfNeeded(account);
    ASSERT_TRUE(test::waitFor([&] { return Prefs::tosAcceptedAtPending() == 0; }));
    EXPECT_FALSE(Prefs::d().contains(QString::fromLatin1(PrefsKey::tosAcceptedVersionPending)));
    ASSERT_EQ(server.requestCount(), 2);
    const test::FakeHttpRequest request = server.requests().last();
    EXPECT_EQ(request.query, QByteArray("id=eq.user-1"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer user-token"));
    const QJsonObject fields = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(fields.value(QStringLiteral("tos_version")).toString(), QStringLiteral("2026-07-17"));
    EXPECT_EQ(fields.value(QStringLiteral("tos_accepted_at")).toString(),
        acceptedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
}

TEST_F(ToSRetry, APendingRecordWithoutAVersionIsSentWithTheCurrentOne)
{
    test::FakeAccount account(&backend);
    account.signIn(std::nullopt);
    defaults->set(QString::fromLatin1(PrefsKey::tosAcceptedAtPending), 1786000000.0);
    defaults->set(QString::fromLatin1(PrefsKey::tosAcceptedVersionPending), QStringLiteral("   "));
    server.enqueue("PATCH", "/rest/v1/profiles", FakeHttpResponse::text(204, ""));
    ToSSyncPlan::retryPendingIfNeeded(account);
    ASSERT_TRUE(test::waitFor([&] { return Prefs::tosAcceptedAtPending() == 0; }));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value(QStringLiteral("tos_version")),
        QStringLiteral("2026-07-17"));
}
