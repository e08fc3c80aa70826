#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "providers/TollvaneAPIProvider.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QTimer>

using namespace tollvane;
using apiclient::TollvaneAPIFailure;
using Health = apiclient::TollvaneAPIDecision::HealthEffect;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

class TollvaneAPIProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.setAccessTokenHook([this](auto done) {
            ++tokenCalls;
            done(token);
        });
        session.setRefreshedAccessTokenHook([this](auto done) {
            ++refreshes;
            done(QStringLiteral("fresh"));
        });
        TollvaneAPIHealthReport::reset();
    }
    TollvaneAPIProvider::DetailedResult clean(const QString& text = "um hello there")
    {
        return test::awaitResult<TollvaneAPIProvider::DetailedResult>(
            [&](auto done) { provider.cleanDetailed(text, {"Tollvane"}, done); });
    }

    FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    std::optional<QString> token = QStringLiteral("tok");
    int tokenCalls = 0;
    int refreshes = 0;
    QStringList log;
    TollvaneAPIProvider provider {{&http, &session, [this] { return std::optional(server.baseUrl()); },
        [this](const QString& line) { log << line; }, "1.2.3", true}};
};

constexpr const char* kProcess = "/v1/process";

} // namespace

TEST_F(TollvaneAPIProviderTest, CloudCleanupRepliesAndFailuresOverTheWire)
{
    struct Case {
        const char* name;
        QList<FakeHttpResponse> replies;
        std::optional<QString> text;
        Health health;
        QString logStart; // "" for no log line
        int requests;
    };
    FakeHttpResponse cut;
    cut.headers = {{"Content-Type", "application/json"}};
    cut.chunks = {R"({"output":"Hel)"};
    cut.chunkIntervalMs = 20;
    cut.cutAfterChunks = true;
    const QByteArray ok = R"({"output":"Hello there."})";
    const QList<Case> cases = {
        {"success", {FakeHttpResponse::json(200, ok)}, "Hello there.", Health::healthy, "", 1},
        {"slow first byte", {FakeHttpResponse::json(200, ok).after(400)}, "Hello there.", Health::healthy, "", 1},
        {"stream cut mid-way", {cut}, std::nullopt, Health::unreachable,
            "[tollvane.request_failed kind=dictation failure=unreachable status=0 ", 1},
        {"401 then a fresh token",
            {FakeHttpResponse::json(401, R"({"error":"token_expired"})"), FakeHttpResponse::json(200, ok)},
            "Hello there.", Health::healthy, "", 2},
        {"401 twice", {FakeHttpResponse::json(401, "{}"), FakeHttpResponse::json(401, "{}")}, std::nullopt,
            Health::needsSignIn, "[tollvane.request_failed kind=dictation failure=needsSignIn status=401 ", 2},
        {"429 with retry-after",
            {FakeHttpResponse::json(429, R"({"error":"rate_limited"})").withHeader("Retry-After", "30")}, std::nullopt,
            Health::quiet, "[tollvane.request_failed kind=dictation failure=busy status=429 error=rate_limited ", 1},
        {"500", {FakeHttpResponse::json(500, R"({"error":"internal"})")}, std::nullopt, Health::unreachable,
            "[tollvane.request_failed kind=dictation failure=unreachable status=500 error=internal ", 1},
        {"malformed JSON", {FakeHttpResponse::json(200, R"({"output":)")}, std::nullopt, Health::unreachable,
            "[tollvane.request_failed kind=dictation failure=unreachable status=200 ", 1},
        {"empty reply", {FakeHttpResponse::json(200, R"({"output":""})")}, std::nullopt, Health::unreachable,
            "[tollvane.request_failed kind=dictation failure=unreachable status=200 ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const int before = server.requestCount();
        for (const auto& reply : c.replies)
            server.enqueue("POST", kProcess, reply);
        const auto result = clean();
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(TollvaneAPIHealthReport::stored(), c.health);
        if (c.logStart.isEmpty()) {
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
        } else {
            ASSERT_EQ(log.size(), 1);
            EXPECT_TRUE(log.front().startsWith(c.logStart)) << log.front().toStdString();
            EXPECT_TRUE(log.front().contains(" host=127.0.0.1 "));
        }
        EXPECT_EQ(result.telemetry.totalMs.has_value(), true);
        test::waitFor([&] { return server.requestCount() >= before + c.requests; }, 2000);
        EXPECT_EQ(server.requestCount(), before + c.requests);
    }
}

TEST_F(TollvaneAPIProviderTest, TheDetailedCleanupCarriesTheServersTimings)
{
    server.enqueue("POST", kProcess,
        FakeHttpResponse::json(
            200, R"({"output":"Hi.","model":"m-small","attempts":[{"duration_ms":400},{"duration_ms":412.7}]})")
            .withHeader("server-timing", "db;dur=12.9, cache;desc=hit"));
    const auto result = clean("hi");
    EXPECT_EQ(result.text, "Hi.");
    EXPECT_EQ(result.telemetry.model, "m-small");
    EXPECT_EQ(result.telemetry.attempts, 2);
    EXPECT_EQ(result.telemetry.modelMs, 812);
    ASSERT_EQ(result.telemetry.serverTiming.size(), 1);
    EXPECT_EQ(result.telemetry.serverTiming[0].ms, 12);
    EXPECT_TRUE(result.telemetry.clientMs.has_value());
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("X-Tollvane-Client"), QByteArray("linux/1.2.3"));
}

TEST_F(TollvaneAPIProviderTest, WithoutATokenNothingIsSentAndTheTestSaysNotSignedIn)
{
    token.reset();
    EXPECT_EQ(clean().text, std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(TollvaneAPIHealthReport::stored(), Health::needsSignIn);
    const auto probe = test::awaitResult<TollvaneAPIProvider::Result>([&](auto done) { provider.probe(done); });
    const auto outcome = TollvaneAPIConnectionTest::outcome(probe);
    EXPECT_EQ(outcome,
        (ProviderConnectionTest::Outcome {ProviderConnectionTest::Failure {
            ProviderConnectionTest::FailureReason::needsSignIn, "Not signed in to your Tollvane account."}}));
}

TEST_F(TollvaneAPIProviderTest, AProbeRecordsNoHealthAndASuccessWithoutTextIsUnreachable)
{
    TollvaneAPIHealthReport::record(TollvaneAPIFailure::unreachable);
    server.enqueue("POST", kProcess, FakeHttpResponse::json(200, R"({"output":"pong"})"));
    const auto probe = test::awaitResult<TollvaneAPIProvider::Result>([&](auto done) { provider.probe(done); });
    EXPECT_EQ(probe.text, "pong");
    EXPECT_EQ(TollvaneAPIHealthReport::stored(), Health::unreachable);
    EXPECT_TRUE(std::holds_alternative<ProviderConnectionTest::Success>(TollvaneAPIConnectionTest::outcome(probe)));
    TollvaneAPIProvider::Result noText;
    EXPECT_EQ(TollvaneAPIConnectionTest::outcome(noText),
        (ProviderConnectionTest::Outcome {ProviderConnectionTest::Failure {
            ProviderConnectionTest::FailureReason::unreachable, "Tollvane Cloud did not respond. Try again."}}));
}

TEST_F(TollvaneAPIProviderTest, ARejectedBaseURLIsLoggedOnEveryCallAndTheDefaultUsed)
{
    TollvaneAPIProvider strict {{&http, &session, [] { return std::optional<QString>("http://127.0.0.1:9"); },
        [this](const QString& line) { log << line; }, "1.2.3", false}};
    EXPECT_EQ(strict.resolveBaseURL(), apiclient::TollvaneAPIConfig::defaultBaseURL);
    EXPECT_EQ(strict.resolveBaseURL(), apiclient::TollvaneAPIConfig::defaultBaseURL);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.front(),
        "[tollvane.base_url_rejected host=127.0.0.1 fallback=" + apiclient::TollvaneAPIConfig::defaultBaseURL + "]");
    TollvaneAPIProvider unset {
        {&http, &session, [] { return std::optional<QString>(); }, [this](const QString& l) { log << l; }, "1", false}};
    EXPECT_EQ(unset.resolveBaseURL(), apiclient::TollvaneAPIConfig::defaultBaseURL);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(TollvaneAPIProviderTest, APrefetchedTokenIsUsedOnce)
{
    provider.prefetchAccessToken();
    EXPECT_EQ(tokenCalls, 1);
    EXPECT_EQ(
        test::awaitResult<std::optional<QString>>([&](auto done) { provider.prefetchedAccessToken(done); }), "tok");
    EXPECT_EQ(tokenCalls, 1);
    provider.prefetchedAccessToken([](auto) {});
    EXPECT_EQ(tokenCalls, 2) << "the second asks the account again";
    // A prefetch that yielded nothing asks once more.
    token.reset();
    provider.prefetchAccessToken();
    provider.prefetchedAccessToken([](auto) {});
    EXPECT_EQ(tokenCalls, 4);
}

TEST(TollvaneAPIProvider, RequestKindsAndLogLines)
{
    const QList<std::pair<QByteArray, QString>> kinds = {
        {R"({"task":"meeting","format":"notes-v3"})", "notes-v3"},
        {R"({"task":"meeting","format":"v2"})", "meeting"},
        {R"({"task":"meeting"})", "meeting"},
        {R"({"task":"dictation"})", "dictation"},
        {R"({"task":"translate"})", "unknown"},
        {"not json", "unknown"},
        {R"({"task":3})", "unknown"},
    };
    for (const auto& [body, kind] : kinds)
        EXPECT_EQ(TollvaneAPIProvider::requestKind(body), kind) << body.toStdString();

    apiclient::TollvaneAPIClient::FailureReport report;
    report.failure = TollvaneAPIFailure::busy;
    report.httpStatus = 429;
    report.host = QString();
    report.latencyMs = 12;
    EXPECT_EQ(TollvaneAPIProvider::failureLine(report, "polish"),
        "[tollvane.request_failed kind=polish failure=busy status=429 error=- url_error=- host=- latency_ms=12]");
    EXPECT_TRUE(TollvaneAPIProvider::failureLine(report, "other").startsWith("[tollvane.request_failed kind=unknown "));
    EXPECT_EQ(TollvaneAPILog::meetingNotSentLine(apiclient::TollvaneMeeting::Refusal::turnsTooLarge),
        "[tollvane.meeting_not_sent reason=turnsTooLarge]");
    EXPECT_EQ(
        TollvaneAPILog::baseURLRejectedLine("", "https://x"), "[tollvane.base_url_rejected host=- fallback=https://x]");
}

// A task body sent with the session's token to the address the process was started with, which the preference
// could not name (a loopback host), and the failure line under the body's kind.
TEST_F(TollvaneAPIProviderTest, AProcessedBodyGoesToThePinnedAddressWithTheSessionsToken)
{
    QStringList lines;
    TollvaneAPIProvider pinned {{&http, &session, [] { return std::optional<QString>("http://127.0.0.1:9"); },
        [&lines](const QString& line) { lines << line; }, "1.2.3", false,
        [this] { return std::optional(server.baseUrl()); }}};
    EXPECT_EQ(pinned.resolveBaseURL(), server.baseUrl());
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    server.enqueue("POST", kProcess, FakeHttpResponse::json(200, R"({"output":"ok"})"));
    server.enqueue("POST", kProcess, FakeHttpResponse::json(503, "{}"));
    const QByteArray body = R"({"format":"notes-v3","task":"meeting"})";
    const auto first = test::awaitResult<TollvaneAPIProvider::Result>(
        [&](auto done) { pinned.process(body, 5, done); });
    EXPECT_EQ(first.text, QString("ok"));
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer tok"));
    const auto second = test::awaitResult<TollvaneAPIProvider::Result>(
        [&](auto done) { pinned.process(body, 5, done); });
    EXPECT_EQ(second.httpStatus, 503);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("[tollvane.request_failed kind=notes-v3 failure=unreachable status=503 "))
        << lines.first().toStdString();
}
