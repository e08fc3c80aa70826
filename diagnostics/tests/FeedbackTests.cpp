#include "diagnostics/FeedbackKind.h"
#include "diagnostics/FeedbackSource.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "platform/accounts/HttpAccountsBackend.h"
#include "platform/accounts/MemoryAccountsBackend.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;

TEST(FeedbackKind, RawValuesInOrder)
{
    EXPECT_EQ(allFeedbackKinds(),
        (QList<FeedbackKind> {FeedbackKind::problem, FeedbackKind::feedback, FeedbackKind::feature}));
    for (const FeedbackKind kind : allFeedbackKinds())
        EXPECT_EQ(feedbackKindFromRaw(toRaw(kind)), kind);
    EXPECT_EQ(toRaw(FeedbackKind::feature), QStringLiteral("feature"));
    EXPECT_EQ(feedbackKindFromRaw(QStringLiteral("Problem")), std::nullopt);
    EXPECT_EQ(feedbackKindFromRaw(QString()), std::nullopt);
}

TEST(FeedbackDraft, ValidityRule)
{
    const QString emoji = QStringLiteral("😀"); // one scalar, two UTF-16 units
    const struct {
        const char* name;
        QString message;
        bool valid;
    } cases[] = {
        {"blanks and line breaks", QStringLiteral("  \n\t \r\n"), false},
        {"empty", QString(), false},
        {"one visible character", QStringLiteral(" x "), true},
        {"5,000 scalars", QString(5000, QLatin1Char('a')), true},
        {"5,001 scalars", QString(5001, QLatin1Char('a')), false},
        {"blanks count", QLatin1Char(' ') + QString(4999, QLatin1Char('a')) + QLatin1Char(' '), false},
        {"scalars, not UTF-16 units", emoji.repeated(5000), true},
        {"one scalar too many", emoji.repeated(5001), false},
    };
    for (const auto& c : cases)
        for (const FeedbackKind kind : allFeedbackKinds())
            EXPECT_EQ(FeedbackDraft::isValid(kind, c.message), c.valid) << c.name;
}

TEST(FeedbackSourceRow, KeysInOrderAndAbsentOnesLeftOut)
{
    const QUuid user = QUuid::fromString(QStringLiteral("0f6c3e2a-7b1d-4c55-9e0a-1d2b3c4d5e6f"));
    const QUuid incident = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const auto full = FeedbackSource::Row::make(user, FeedbackKind::problem, QStringLiteral(" crashed \n"),
        QStringLiteral("1.4.2"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"), incident);
    EXPECT_EQ(full.toJson(),
        QByteArray(R"x({"user_id":"0F6C3E2A-7B1D-4C55-9E0A-1D2B3C4D5E6F","kind":"problem","message":" crashed \n",)x"
                   R"x("app_version":"1.4.2","os_version":"Debian GNU\/Linux 12 (bookworm)",)x"
                   R"x("incident_id":"11111111-2222-3333-4444-555555555555"})x"));

    const auto bare = FeedbackSource::Row::make(
        user, FeedbackKind::feedback, QStringLiteral("hi"), std::nullopt, QStringLiteral("12"), std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(bare.toJson()).object().keys(),
        (QStringList {"kind", "message", "os_version", "user_id"}));
    EXPECT_FALSE(bare.toJson().contains("null"));
}

TEST(FeedbackSourceRow, VersionsAreCutToFortyScalars)
{
    const QString fortyOne = QStringLiteral("é").repeated(41);
    const auto row = FeedbackSource::Row::make(QUuid::createUuid(), FeedbackKind::feature, QStringLiteral("x"),
        QString(45, QLatin1Char('v')), fortyOne, std::nullopt);
    EXPECT_EQ(row.appVersion, QString(40, QLatin1Char('v')));
    EXPECT_EQ(row.osVersion, QStringLiteral("é").repeated(40));
    EXPECT_EQ(FeedbackSource::prefixScalars(QStringLiteral("😀😀😀"), 2), QStringLiteral("😀😀"));
    EXPECT_EQ(FeedbackSource::prefixScalars(QStringLiteral("short"), 40), QStringLiteral("short"));
    EXPECT_TRUE(FeedbackSource::currentAppVersion().has_value());
}

namespace {

class FeedbackSubmitTest : public ::testing::Test {
protected:
    std::optional<bool> submitAndWait(
        AccountsBackend& backend, const std::optional<QUuid>& user, const std::optional<QUuid>& incident = std::nullopt)
    {
        std::optional<bool> answer;
        FeedbackSource::submit(
            backend, user, FeedbackKind::feedback, QStringLiteral("it works"), incident, [&](bool ok) { answer = ok; });
        test::waitFor([&] { return answer.has_value(); });
        return answer;
    }
    int reportedFailures()
    {
        MarrowbeckLog::flush();
        return QString::fromUtf8(test::readAll(MarrowbeckLog::url()))
            .count(QStringLiteral("[support.feedback_insert_failed] FeedbackSource.submit failed: "));
    }

    FakeHttpServer server;
    QtHttpClient http;
    HttpAccountsBackend backend {{server.url(QStringLiteral("/rest/v1")), QStringLiteral("pk"),
                                     [] { return std::optional<QString>(QStringLiteral("session")); }, 5},
        http};
    const QUuid user = QUuid::createUuid();
};

} // namespace

TEST_F(FeedbackSubmitTest, InsertsOneRowIntoTheFeedbackTable)
{
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::text(201, ""));
    const QUuid incident = QUuid::createUuid();
    EXPECT_EQ(submitAndWait(backend, user, incident), true);
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject row = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(row.value("user_id").toString(), user.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(row.value("kind").toString(), QStringLiteral("feedback"));
    EXPECT_EQ(row.value("message").toString(), QStringLiteral("it works"));
    EXPECT_EQ(row.value("incident_id").toString(), incident.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(row.value("app_version").toString(), FeedbackSource::currentAppVersion().value());
    EXPECT_LE(row.value("os_version").toString().size(), 40);
}

TEST_F(FeedbackSubmitTest, NobodySignedInSendsNothing)
{
    const int before = reportedFailures();
    EXPECT_EQ(submitAndWait(backend, std::nullopt), false);
    EXPECT_EQ(submitAndWait(backend, QUuid()), false);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(reportedFailures(), before);
}

TEST_F(FeedbackSubmitTest, AFailedInsertIsReportedOnceWithTheFailureKindOnly)
{
    server.enqueue("POST", "/rest/v1/feedback", FakeHttpResponse::json(500, R"({"message":"secret server detail"})"));
    const int before = reportedFailures();
    EXPECT_EQ(submitAndWait(backend, user), false);
    EXPECT_EQ(reportedFailures(), before + 1);
    EXPECT_EQ(server.requestCount(), 1); // not retried
    MarrowbeckLog::flush();
    const QString log = QString::fromUtf8(test::readAll(MarrowbeckLog::url()));
    EXPECT_TRUE(log.contains(QStringLiteral("FeedbackSource.submit failed: AccountsBackendHTTPError")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret server detail")));
    EXPECT_FALSE(log.contains(QStringLiteral("it works")));
}

TEST_F(FeedbackSubmitTest, WorksOverAnyBackend)
{
    MemoryAccountsBackend memory;
    EXPECT_EQ(submitAndWait(memory, user), true);
    ASSERT_EQ(memory.rows().size(), 1);
    EXPECT_EQ(memory.rows().first().first, QStringLiteral("feedback"));
}
