#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace apiclient;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;
using Failure = TollvaneAPIFailure;
using Result = TollvaneAPIClient::Result;
using Report = TollvaneAPIClient::FailureReport;

namespace {

constexpr const char* processPath = "/v1/process";

// The service's reply carrying `output` as its text.
QByteArray outputReply(const QByteArray& output)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("output"), QString::fromUtf8(output)}})
        .toJson(QJsonDocument::Compact);
}

TokenRefresher yielding(std::optional<QString> token, int* calls, int delayMs = 0)
{
    return [token, calls, delayMs](std::function<void(std::optional<QString>)> done) {
        ++*calls;
        if (delayMs == 0)
            done(token);
        else
            QTimer::singleShot(delayMs, [done, token] { done(token); });
    };
}

class TollvaneAPIClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    tollvane::QtHttpClient http;
    QList<Report> reports;
    int refreshes = 0;

    TollvaneAPIClient::FailureCallback onFailure()
    {
        return [this](const Report& report) { reports.append(report); };
    }

    Result send(const QByteArray& body, std::optional<QString> token, TokenRefresher refresher,
        std::optional<QString> baseURL = std::nullopt, std::optional<Transport> transport = std::nullopt)
    {
        std::optional<Result> result;
        TollvaneAPIClient::send(body, token, std::move(refresher), baseURL.value_or(server.baseUrl()), "linux/1.2.3", 5,
            transport.value_or(httpTransport(http)), onFailure(), [&](const Result& r) { result = r; });
        EXPECT_TRUE(tollvane::test::waitFor([&] { return result.has_value(); }));
        return result.value_or(Result {});
    }

    static Result expected(std::optional<QString> text, int status, std::optional<Failure> failure, int sent,
        std::optional<QString> code = std::nullopt, std::optional<int> urlError = std::nullopt)
    {
        Result r;
        r.text = text;
        r.httpStatus = status;
        r.failure = failure;
        r.requestsSent = sent;
        r.errorCode = code;
        r.urlErrorCode = urlError;
        return r;
    }

    static Result withoutLatency(Result r)
    {
        r.latencyMs = 0;
        return r;
    }
};

} // namespace

TEST_F(TollvaneAPIClientTest, RefreshesOnceAndRetriesOnceWhenTheTokenIsRefused)
{
    struct Case {
        const char* name;
        QList<FakeHttpResponse> replies;
        std::optional<QString> refreshed;
        bool closeServerFirst;
        Result result;
        int requestsReceived;
        int refresherCalls;
    };
    const auto ok = FakeHttpResponse::json(200, R"({"output":"Clean text."})");
    const auto refused = FakeHttpResponse::json(401, R"({"error":"token_expired"})");
    const QList<Case> cases = {
        {"401 then 200", {refused, ok}, QStringLiteral("fresh"), false,
            expected(QStringLiteral("Clean text."), 200, std::nullopt, 2), 2, 1},
        {"401 then 401", {refused, refused}, QStringLiteral("fresh"), false,
            expected(std::nullopt, 401, Failure::needsSignIn, 2, QStringLiteral("token_expired")), 2, 1},
        {"401, refresher yields nothing", {refused}, std::nullopt, false,
            expected(std::nullopt, 401, Failure::needsSignIn, 1, QStringLiteral("token_expired")), 1, 1},
        {"401, refresher yields blank", {refused}, QStringLiteral(" \n"), false,
            expected(std::nullopt, 401, Failure::needsSignIn, 1, QStringLiteral("token_expired")), 1, 1},
        {"401, then the connection drops", {refused, FakeHttpResponse::drop(), FakeHttpResponse::drop()},
            QStringLiteral("fresh"), false,
            expected(std::nullopt, 0, Failure::unreachable, 2, std::nullopt, tollvane::UrlError::networkConnectionLost),
            -1, 1},
        {"no server at all", {}, QStringLiteral("fresh"), true,
            expected(std::nullopt, 0, Failure::unreachable, 1, std::nullopt, tollvane::UrlError::cannotConnectToHost),
            0, 0},
    };
    for (const Case& c : cases) {
        FakeHttpServer local;
        for (const auto& reply : c.replies)
            local.enqueue("POST", processPath, reply);
        const QString base = local.baseUrl();
        if (c.closeServerFirst)
            local.close();
        reports.clear();
        refreshes = 0;
        const Result result
            = send("{\"task\":\"dictation\"}", QStringLiteral("old"), yielding(c.refreshed, &refreshes), base);
        EXPECT_EQ(withoutLatency(result), c.result) << c.name;
        EXPECT_EQ(refreshes, c.refresherCalls) << c.name;
        if (c.requestsReceived >= 0) {
            EXPECT_EQ(local.requestCount(), c.requestsReceived) << c.name;
        }
        EXPECT_EQ(reports.size(), c.result.failure ? 1 : 0) << c.name;
        if (!reports.isEmpty()) {
            EXPECT_EQ(reports[0].failure, *c.result.failure) << c.name;
            EXPECT_EQ(reports[0].httpStatus, c.result.httpStatus) << c.name;
            EXPECT_EQ(reports[0].urlErrorCode, c.result.urlErrorCode) << c.name;
            EXPECT_EQ(reports[0].host, QStringLiteral("127.0.0.1")) << c.name;
            EXPECT_EQ(reports[0].latencyMs, result.latencyMs) << c.name;
        }
        const auto received = local.requests();
        if (!received.isEmpty()) {
            EXPECT_EQ(received[0].header("Authorization"), QByteArray("Bearer old")) << c.name;
        }
        if (received.size() > 1) {
            EXPECT_EQ(received[1].header("Authorization"), QByteArray("Bearer fresh")) << c.name;
        }
    }
}

TEST_F(TollvaneAPIClientTest, ATransportFailureWithoutURLErrorCarriesNoCode)
{
    int calls = 0;
    Transport failing = [&calls](const tollvane::HttpRequest&, std::function<void(tollvane::HttpOutcome)> done) {
        ++calls;
        done(tollvane::HttpOutcome::failure(tollvane::HttpError::other("disk full")));
    };
    const Result result = send("{}", QStringLiteral("t"), yielding(std::nullopt, &refreshes), std::nullopt, failing);
    EXPECT_EQ(withoutLatency(result), expected(std::nullopt, 0, Failure::unreachable, 1));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].urlErrorCode, std::nullopt);
}

TEST_F(TollvaneAPIClientTest, PostsTheBodyWithItsHeadersToTheProcessingEndpoint)
{
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, R"({"output":"ok","model":"x"})"));
    const Result result
        = send(R"({"task":"dictation","text":"hi"})", QStringLiteral(" tok "), nullptr, server.baseUrl() + "///");
    EXPECT_EQ(result.text, QStringLiteral("ok"));
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/process");
    EXPECT_EQ(request.body, R"({"task":"dictation","text":"hi"})");
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer  tok")); // as passed; the server trims the value
    EXPECT_EQ(request.header("X-Tollvane-Client"), QByteArray("linux/1.2.3"));
    EXPECT_FALSE(request.header("Cookie").has_value());
}

TEST_F(TollvaneAPIClientTest, OnlyExactly200WithOutputSucceeds)
{
    struct Case {
        FakeHttpResponse reply;
        Result result;
    };
    const QList<Case> cases = {
        {FakeHttpResponse::json(201, R"({"output":"x"})"), expected(std::nullopt, 201, Failure::unreachable, 1)},
        {FakeHttpResponse::json(204, ""), expected(std::nullopt, 204, Failure::unreachable, 1)},
        {FakeHttpResponse::json(302, R"({"output":"x"})").withHeader("Location", "/elsewhere"),
            expected(std::nullopt, 302, Failure::unreachable, 1)},
        {FakeHttpResponse::json(500, R"({"error":"internal"})"),
            expected(std::nullopt, 500, Failure::unreachable, 1, QStringLiteral("internal"))},
        {FakeHttpResponse::json(403, R"({"error":"forbidden"})"),
            expected(std::nullopt, 403, Failure::unreachable, 1, QStringLiteral("forbidden"))},
        {FakeHttpResponse::json(429, R"({"error":"rate_limited"})"),
            expected(std::nullopt, 429, Failure::busy, 1, QStringLiteral("rate_limited"))},
        {FakeHttpResponse::json(415, "{}"), expected(std::nullopt, 415, Failure::invalidRequest, 1)},
        {FakeHttpResponse::json(200, "not json"), expected(std::nullopt, 200, Failure::unreachable, 1)},
        {FakeHttpResponse::json(200, R"({"result":"x"})"), expected(std::nullopt, 200, Failure::unreachable, 1)},
        {FakeHttpResponse::json(200, R"({"output":3})"), expected(std::nullopt, 200, Failure::unreachable, 1)},
        {FakeHttpResponse::json(200, R"({"output":"","error":"empty"})"),
            expected(std::nullopt, 200, Failure::unreachable, 1)},
    };
    for (const Case& c : cases) {
        server.enqueue("POST", processPath, c.reply);
        reports.clear();
        const Result result = send("{}", QStringLiteral("t"), yielding(QStringLiteral("n"), &refreshes));
        EXPECT_EQ(withoutLatency(result), c.result) << c.reply.status << " " << c.reply.body.toStdString();
        EXPECT_EQ(reports.size(), 1) << c.reply.status;
    }
    EXPECT_EQ(refreshes, 0);
}

TEST_F(TollvaneAPIClientTest, ResultsKeepTheSanitizedCodeAndReportsTheCodeAsReceived)
{
    server.enqueue("POST", processPath, FakeHttpResponse::json(400, R"({"error":"bad_input2"})"));
    Result result = send("{}", QStringLiteral("t"), nullptr);
    EXPECT_EQ(result.failure, Failure::invalidRequest);
    EXPECT_EQ(result.errorCode, QStringLiteral("bad_input2"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].errorCode, QStringLiteral("bad_input2"));
    EXPECT_TRUE(TollvaneAPIClient::logLine(reports[0]).contains(" code=- "));

    const QString longCode(41, 'a');
    server.enqueue("POST", processPath, FakeHttpResponse::json(400, "{\"error\":\"" + longCode.toUtf8() + "\"}"));
    result = send("{}", QStringLiteral("t"), nullptr);
    EXPECT_EQ(result.errorCode, QStringLiteral("?"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].errorCode, longCode);
    EXPECT_TRUE(TollvaneAPIClient::logLine(reports[1]).contains(" code=- "));
}

TEST_F(TollvaneAPIClientTest, SendsNothingWithoutATokenAUsableEndpointOrABody)
{
    int calls = 0;
    Transport counting
        = [this, &calls](const tollvane::HttpRequest& r, std::function<void(tollvane::HttpOutcome)> done) {
              ++calls;
              http.send(r, std::move(done));
          };
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> token;
        QString base;
        Failure failure;
        std::optional<QString> host;
    };
    const QString local = server.baseUrl();
    const QList<Case> cases = {
        {"no token", "{}", std::nullopt, local, Failure::needsSignIn, QStringLiteral("127.0.0.1")},
        {"blank token", "{}", QStringLiteral("  \t"), local, Failure::needsSignIn, QStringLiteral("127.0.0.1")},
        {"empty base", "{}", QStringLiteral("t"), "", Failure::unreachable, std::nullopt},
        {"only slashes", "{}", QStringLiteral("t"), "///", Failure::unreachable, std::nullopt},
        {"plain http elsewhere", "{}", QStringLiteral("t"), "http://cloud.example", Failure::unreachable,
            QStringLiteral("cloud.example")},
        {"no scheme", "{}", QStringLiteral("t"), "cloud.example", Failure::unreachable, std::nullopt},
        {"empty body", "", QStringLiteral("t"), local, Failure::invalidRequest, QStringLiteral("127.0.0.1")},
    };
    for (const Case& c : cases) {
        reports.clear();
        const Result result = send(c.body, c.token, yielding(QStringLiteral("n"), &refreshes), c.base, counting);
        EXPECT_EQ(withoutLatency(result), expected(std::nullopt, 0, c.failure, 0)) << c.name;
        ASSERT_EQ(reports.size(), 1) << c.name;
        EXPECT_EQ(reports[0].host, c.host) << c.name;
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TollvaneAPIClientTest, LatencyIncludesTheWaitForTheRefresher)
{
    server.enqueue("POST", processPath, FakeHttpResponse::json(401, "{}"));
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, R"({"output":"late"})"));
    const Result result = send("{}", QStringLiteral("t"), yielding(QStringLiteral("n"), &refreshes, 300));
    EXPECT_EQ(result.text, QStringLiteral("late"));
    EXPECT_GE(result.latencyMs, 300);
    EXPECT_LT(result.latencyMs, 3000);
}

TEST_F(TollvaneAPIClientTest, CompleteRefusesBadTextBeforeLookingAtTheTokenAndSendsTheDictationBody)
{
    std::optional<Result> result;
    TollvaneAPIClient::complete(" \n ", {}, std::nullopt, nullptr, server.baseUrl(), "linux/1", 15, httpTransport(http),
        onFailure(), [&](const Result& r) { result = r; });
    ASSERT_TRUE(result.has_value()); // nothing to wait for: it answers at once
    EXPECT_EQ(withoutLatency(*result), expected(std::nullopt, 0, Failure::invalidRequest, 0));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].failure, Failure::invalidRequest);

    // A text the JSON writer cannot write faithfully is refused rather than sent as an empty body.
    result.reset();
    TollvaneAPIClient::complete(QString(QChar(0xDC00)) + "text", {}, QStringLiteral("t"), nullptr, server.baseUrl(),
        "linux/1", 15, httpTransport(http), onFailure(), [&](const Result& r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->failure, Failure::invalidRequest);
    EXPECT_EQ(result->requestsSent, 0);

    server.enqueue("POST", processPath, FakeHttpResponse::json(200, R"({"output":"Hello there."})"));
    result.reset();
    TollvaneAPIClient::complete(" hello there", {"Acme"}, QStringLiteral("t"), nullptr, server.baseUrl(), "linux/1", 15,
        httpTransport(http), onFailure(), [&](const Result& r) { result = r; });
    ASSERT_TRUE(tollvane::test::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->text, QStringLiteral("Hello there."));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].body,
        QByteArray(R"({"glossary":["Acme"],"style":"neutral","task":"dictation","text":" hello there"})"));
    EXPECT_EQ(server.requests()[0].header("X-Tollvane-Client"), QByteArray("linux/1"));
}

// A reply with no end in sight used to be read whole into memory: it stops at the cap and fails, and the log line
// says why.
TEST_F(TollvaneAPIClientTest, AReplyOverTheCapStopsAndFailsWithItsOwnCode)
{
    const QByteArray huge = outputReply(QByteArray(maxReplyBytes, 'x'));
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, huge));
    const Result result = send(R"({"task":"dictation","text":"hi"})", QStringLiteral("t"), nullptr);
    EXPECT_EQ(withoutLatency(result), expected(std::nullopt, 0, Failure::unreachable, 1, replyTooLargeCode()));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].errorCode, replyTooLargeCode());
    EXPECT_TRUE(TollvaneAPIClient::logLine(reports[0]).contains(QStringLiteral("code=reply_too_large")))
        << TollvaneAPIClient::logLine(reports[0]).toStdString();

    // Just under the cap is read as always.
    const QByteArray whole = outputReply(QByteArray(maxReplyBytes - 64, 'y'));
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, whole));
    const Result fits = send(R"({"task":"dictation","text":"hi"})", QStringLiteral("t"), nullptr);
    ASSERT_TRUE(fits.text.has_value());
    EXPECT_EQ(fits.text->size(), maxReplyBytes - 64);
}

// Qt may finish a reply whose connection closed mid-body as if it were whole: the body's own framing tells.
TEST(ReplyEndedEarly, TheBodyIsHeldToWhatItDeclares)
{
    struct Case {
        const char* name;
        int status;
        tollvane::HttpHeaders headers;
        QByteArray body;
        bool endedEarly;
        QByteArray method = "POST";
    };
    const tollvane::HttpHeaders chunkedJson = {{"Transfer-Encoding", "chunked"}, {"Content-Type", "application/json"}};
    const tollvane::HttpHeaders chunkedLines
        = {{"Transfer-Encoding", "chunked"}, {"Content-Type", "application/x-ndjson"}};
    const tollvane::HttpHeaders chunkedEvents
        = {{"Transfer-Encoding", "chunked"}, {"Content-Type", "text/event-stream; charset=utf-8"}};
    const QList<Case> cases = {
        {"Content-Length reached", 200, {{"Content-Length", "5"}}, "12345", false},
        {"Content-Length not reached", 200, {{"Content-Length", "10"}}, "12345", true},
        {"a HEAD answer has no body", 200, {{"Content-Length", "10"}}, "", false, "HEAD"},
        {"204 has no body", 204, {{"Content-Length", "10"}}, "", false},
        {"a decoded body has its own length", 200, {{"Content-Length", "22"}, {"Content-Encoding", "gzip"}}, "ok",
            false},
        {"a chunked JSON document whole", 200, chunkedJson, R"({"output":"Hello."})", false},
        {"a chunked JSON document cut in a string", 200, chunkedJson, R"({"output":"Hel)", true},
        {"a chunked JSON document cut after a name", 200, chunkedJson, "{\"output\": ", true},
        {"a chunked JSON document malformed before its end", 200, chunkedJson, R"({"output" 1, "more": "text"})",
            false},
        {"an empty chunked body", 200, chunkedJson, "", false},
        {"chunked lines ending with a line break", 200, chunkedLines, "{\"done\":false}\n", false},
        {"chunked lines cut in a line", 200, chunkedLines, "{\"done\":false}\n{\"mess", true},
        {"an event stream cut in an event", 200, chunkedEvents, "data: {\"a\":1}\n\ndata: {\"ch", true},
        {"an event stream whole", 200, chunkedEvents, "data: [DONE]\r\n\r\n", false},
        {"chunked text has no framing to check", 200, {{"Transfer-Encoding", "chunked"}}, "partial", false},
        {"no length and no chunks: the close ends the body", 200, {{"Content-Type", "application/json"}}, "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tollvane::HttpReply reply;
        reply.response.status = c.status;
        reply.response.headers = c.headers;
        reply.body = c.body;
        EXPECT_EQ(replyEndedEarly(reply, c.method), c.endedEarly);
    }
}

TEST_F(TollvaneAPIClientTest, CleanWritesEachFailureAsOneLogLine)
{
    server.enqueue("POST", processPath, FakeHttpResponse::json(429, R"({"error":"rate_limited"})"));
    QStringList lines;
    std::optional<Result> result;
    TollvaneAPIClient::clean(
        "some words", {}, QStringLiteral("t"), nullptr, server.baseUrl(), "linux/1", 15, httpTransport(http),
        [&](const QString& line) { lines.append(line); }, [&](const Result& r) { result = r; });
    ASSERT_TRUE(tollvane::test::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->failure, Failure::busy);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0],
        QStringLiteral("TollvaneAPI request failed: failure=busy status=429 code=rate_limited urlError=- "
                       "host=127.0.0.1 latencyMs=%1")
            .arg(result->latencyMs));
}

TEST(TollvaneAPIClientLogLine, PrintsHyphensForAbsentAndMalformedFields)
{
    struct Case {
        std::optional<QString> code;
        QString printed;
    };
    const QList<Case> cases = {
        {std::nullopt, "-"},
        {QStringLiteral("token_expired"), "token_expired"},
        {QStringLiteral("code2"), "-"},
        {QStringLiteral("Bad"), "-"},
        {QString(40, 'z'), QString(40, 'z')},
        {QString(41, 'z'), "-"},
        {QString(""), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TollvaneAPIClient::logLine(Failure::unreachable, 500, c.code, std::nullopt, std::nullopt, 12),
            "TollvaneAPI request failed: failure=unreachable status=500 code=" + c.printed
                + " urlError=- host=- latencyMs=12");
    EXPECT_EQ(TollvaneAPIClient::logLine({Failure::unreachable, 0, std::nullopt, -1001, QStringLiteral("h%1"), 7}),
        QStringLiteral("TollvaneAPI request failed: failure=unreachable status=0 code=- urlError=-1001 host=h%1 "
                       "latencyMs=7"));
}

TEST_F(TollvaneAPIClientTest, MeetingEntryPointBuildsSendsAndDecodes)
{
    using MeetingResult = TollvaneAPIClient::MeetingResult;
    const QList<TollvaneMeeting::SpokenTurn> turns = {
        {QStringLiteral("Ann"), QStringLiteral(" We ship Friday. "), 4}, {std::nullopt, QStringLiteral("Agreed."), 5}};
    const auto run = [&](const QList<TollvaneMeeting::SpokenTurn>& spoken) {
        std::optional<MeetingResult> result;
        TollvaneAPIClient::meeting(spoken, std::nullopt, QStringLiteral("2024-05-01"), QStringLiteral("t"), nullptr,
            server.baseUrl(), "linux/1", TollvaneMeeting::requestTimeout, httpTransport(http), onFailure(),
            [&](const MeetingResult& r) { result = r; });
        EXPECT_TRUE(tollvane::test::waitFor([&] { return result.has_value(); }));
        return result.value_or(MeetingResult {TollvaneAPIClient::Unusable {}, std::nullopt, -1, -1, -1});
    };

    const QByteArray answer = R"({"decisions":[{"text":"Ship on Friday.","evidence":["t1","t2"]}]})";
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, outputReply(answer)));
    MeetingResult result = run(turns);
    ASSERT_TRUE(std::holds_alternative<TollvaneAPIClient::Notes>(result.outcome));
    const auto& notes = std::get<TollvaneAPIClient::Notes>(result.outcome).answer;
    ASSERT_EQ(notes.decisions.size(), 1);
    EXPECT_EQ(notes.decisions[0], (TollvaneMeeting::Item {"Ship on Friday.", {"t1", "t2"}}));
    ASSERT_TRUE(result.request.has_value());
    EXPECT_EQ(result.request->knownTurns, (TollvaneMeeting::KnownTurns {{"t1", 4}, {"t2", 5}}));
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.requestsSent, 1);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].body, result.request->body);

    // An answer wrapped in a code fence is not read around.
    server.enqueue("POST", processPath, FakeHttpResponse::json(200, R"({"output":"```json\n{}\n```"})"));
    result = run(turns);
    EXPECT_TRUE(std::holds_alternative<TollvaneAPIClient::Unusable>(result.outcome));
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_TRUE(result.request.has_value());

    server.enqueue("POST", processPath, FakeHttpResponse::json(429, "{}"));
    result = run(turns);
    EXPECT_EQ(result.outcome, TollvaneAPIClient::MeetingOutcome(TollvaneAPIClient::Failed {Failure::busy}));
    EXPECT_EQ(reports.size(), 1); // an unusable answer is not a failed call

    const int before = server.requestCount();
    result = run({{std::nullopt, QStringLiteral("   "), 1}});
    EXPECT_EQ(result,
        (MeetingResult {TollvaneAPIClient::Refused {TollvaneMeeting::Refusal::noTurns}, std::nullopt, 0, 0, 0}));
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(TollvaneAPIClientTest, ConcurrentCallsRefusedTogetherShareOneRefresh)
{
    TollvaneAPISession session;
    int hookCalls = 0;
    std::function<void(std::optional<QString>)> release;
    session.setRefreshedAccessTokenHook([&](std::function<void(std::optional<QString>)> done) {
        ++hookCalls;
        release = std::move(done);
    });
    int asked = 0;
    TokenRefresher refresher = [&](std::function<void(std::optional<QString>)> done) {
        ++asked;
        session.refreshedAccessToken(std::move(done));
    };
    for (int i = 0; i < 2; ++i)
        server.enqueue("POST", processPath, FakeHttpResponse::json(401, "{}"));
    for (int i = 0; i < 2; ++i)
        server.enqueue("POST", processPath, FakeHttpResponse::json(200, R"({"output":"ok"})"));
    QList<Result> results;
    for (int i = 0; i < 2; ++i)
        TollvaneAPIClient::send("{}", QStringLiteral("old"), refresher, server.baseUrl(), "linux/1", 5,
            httpTransport(http), onFailure(), [&](const Result& r) { results.append(r); });
    ASSERT_TRUE(tollvane::test::waitFor([&] { return asked == 2; }));
    release(QStringLiteral("fresh"));
    ASSERT_TRUE(tollvane::test::waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(hookCalls, 1);
    for (const Result& result : results) {
        EXPECT_EQ(result.text, QStringLiteral("ok"));
        EXPECT_EQ(result.requestsSent, 2);
    }
}
