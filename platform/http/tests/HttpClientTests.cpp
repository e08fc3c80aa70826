#include "platform/http/HttpLineReader.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using tollvane::test::FakeHttpResponse;
using tollvane::test::FakeHttpServer;

namespace {

HttpOutcome sendAndWait(HttpClient& client, HttpRequest request, int timeoutMs = 5000)
{
    std::optional<HttpOutcome> outcome;
    client.send(std::move(request), [&](HttpOutcome o) { outcome.emplace(std::move(o)); });
    EXPECT_TRUE(test::waitFor([&] { return outcome.has_value(); }, timeoutMs));
    if (!outcome)
        return HttpOutcome::failure(HttpError::other(QStringLiteral("no answer")));
    return std::move(*outcome);
}

HttpRequest get(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.timeout = 5;
    return request;
}

class HttpClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    QtHttpClient client;
};

} // namespace

TEST_F(HttpClientTest, SendsMethodHeadersInOrderAndBodyAndReturnsTheReply)
{
    server.enqueue("POST", "/v1/echo", FakeHttpResponse::json(200, R"({"ok":true})").withHeader("X-Reply", "yes"));
    HttpRequest request = get(server.url("/v1/echo?x=1"));
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json");
    request.setHeader("Authorization", "Bearer abc");
    request.setHeader("X-Tollvane-Client", "linux/1.0");
    request.body = R"({"task":"dictation"})";

    const HttpOutcome outcome = sendAndWait(client, request);
    ASSERT_TRUE(outcome.isOk()) << outcome.error().message.toStdString();
    EXPECT_EQ(outcome.value().response.status, 200);
    EXPECT_EQ(outcome.value().body, R"({"ok":true})");
    EXPECT_EQ(outcome.value().response.header("x-reply"), QByteArray("yes"));

    ASSERT_EQ(server.requestCount(), 1);
    const auto received = server.requests().first();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/v1/echo?x=1");
    EXPECT_EQ(received.body, R"({"task":"dictation"})");
    QList<QByteArray> ours;
    for (const auto& [name, value] : received.headers) {
        if (request.header(name))
            ours.append(name + ": " + value);
    }
    EXPECT_EQ(ours,
        (QList<QByteArray> {"Content-Type: application/json", "Accept: application/json", "Authorization: Bearer abc",
            "X-Tollvane-Client: linux/1.0"}));
}

TEST_F(HttpClientTest, ErrorStatusesArriveAsResponsesWithTheirBodies)
{
    const QList<int> statuses = {201, 204, 400, 401, 403, 404, 415, 429, 500, 503};
    for (const int status : statuses) {
        auto response = FakeHttpResponse::json(status, status == 204 ? QByteArray() : R"({"error":"x"})");
        if (status == 401)
            response.withHeader("WWW-Authenticate", R"(Bearer realm="cloud")");
        server.enqueue("GET", "/s", response);
        const HttpOutcome outcome = sendAndWait(client, get(server.url("/s")));
        ASSERT_TRUE(outcome.isOk()) << status << " " << outcome.error().message.toStdString();
        EXPECT_EQ(outcome.value().response.status, status);
        EXPECT_EQ(outcome.value().body, status == 204 ? QByteArray() : QByteArray(R"({"error":"x"})")) << status;
    }
}

TEST_F(HttpClientTest, FollowsNoRedirectUnlessAsked)
{
    server.enqueue("GET", "/from", FakeHttpResponse::text(302, "moved").withHeader("Location", "/to"));
    server.enqueue("GET", "/to", FakeHttpResponse::text(200, "arrived"));
    HttpOutcome outcome = sendAndWait(client, get(server.url("/from")));
    ASSERT_TRUE(outcome.isOk());
    EXPECT_EQ(outcome.value().response.status, 302);
    EXPECT_EQ(server.requestCount(), 1);

    server.enqueue("GET", "/from", FakeHttpResponse::text(302, "moved").withHeader("Location", "/to"));
    HttpRequest follow = get(server.url("/from"));
    follow.followRedirects = true;
    outcome = sendAndWait(client, follow);
    ASSERT_TRUE(outcome.isOk());
    EXPECT_EQ(outcome.value().response.status, 200);
    EXPECT_EQ(outcome.value().body, "arrived");
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(HttpClientTest, KeepsNoCookies)
{
    server.enqueue("GET", "/a", FakeHttpResponse::text(200, "a").withHeader("Set-Cookie", "session=secret; Path=/"));
    server.enqueue("GET", "/b", FakeHttpResponse::text(200, "b"));
    ASSERT_TRUE(sendAndWait(client, get(server.url("/a"))).isOk());
    ASSERT_TRUE(sendAndWait(client, get(server.url("/b"))).isOk());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(server.requests()[1].header("Cookie").has_value());
}

TEST_F(HttpClientTest, TimesOutWhenTheServerStaysSilent)
{
    server.enqueue("GET", "/slow", FakeHttpResponse::text(200, "late").after(3000));
    HttpRequest request = get(server.url("/slow"));
    request.timeout = 0.2;
    QElapsedTimer clock;
    clock.start();
    const HttpOutcome outcome = sendAndWait(client, request);
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().urlErrorCode, UrlError::timedOut);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(HttpClientTest, ConnectionFailuresCarryTheirURLErrorCodes)
{
    const QUrl url = server.url("/gone");
    // QtNetwork sends an idempotent request again once when the connection closes before any answer.
    for (int i = 0; i < 3; ++i)
        server.enqueue("GET", "/gone", FakeHttpResponse::drop());
    HttpOutcome outcome = sendAndWait(client, get(url));
    ASSERT_FALSE(outcome.isOk());
    EXPECT_LE(server.requestCount(), 3);
    EXPECT_EQ(outcome.error().urlErrorCode, UrlError::networkConnectionLost);

    server.close();
    outcome = sendAndWait(client, get(url));
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().urlErrorCode, UrlError::cannotConnectToHost);
}

TEST_F(HttpClientTest, RefusesOtherSchemesAndHeaderLineBreaksWithoutSending)
{
    const QString file = test::makeTempDir() + QStringLiteral("/secret.txt");
    HttpOutcome outcome = sendAndWait(client, get(QUrl::fromLocalFile(file)));
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().urlErrorCode, UrlError::unsupportedURL);

    HttpRequest injected = get(server.url("/h"));
    injected.setHeader("Authorization", "Bearer abc\r\nX-Evil: 1");
    outcome = sendAndWait(client, injected);
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().urlErrorCode, UrlError::badURL);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpClientTest, StreamsEventLinesAsTheyArrive)
{
    server.enqueue("GET", "/events",
        FakeHttpResponse::sse({"data: {\"a\":1}\n\n", "data: {\"b\":2}\r", "\n\r\nevent: end\ndata: [DONE]"}, 150));
    QList<QByteArray> lines;
    std::optional<int> status;
    bool finished = false;
    bool finishedBeforeFirstLine = false;
    std::optional<HttpError> error;
    auto handle = client.streamLines(
        get(server.url("/events")), [&](const HttpResponse& r) { status = r.status; },
        [&](const QByteArray& line) {
            if (lines.isEmpty())
                finishedBeforeFirstLine = finished;
            lines.append(line);
        },
        [&](const std::optional<HttpError>& e) {
            error = e;
            finished = true;
        });
    ASSERT_TRUE(test::waitFor([&] { return finished; }));
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(finishedBeforeFirstLine);
    EXPECT_EQ(lines, (QList<QByteArray> {"data: {\"a\":1}", "", "data: {\"b\":2}", "", "event: end", "data: [DONE]"}));
}

TEST_F(HttpClientTest, RangedDownloadStreamsBytesAndStopsOnCancel)
{
    auto partial = FakeHttpResponse::sse({"0123", "4567", "89ab", "cdef"}, 200);
    partial.status = 206;
    partial.headers = {{"Content-Range", "bytes 100-115/116"}};
    server.enqueue("GET", "/model.bin", partial);

    HttpRequest request = get(server.url("/model.bin"));
    request.setRangeFrom(100);
    QByteArray received;
    std::optional<HttpResponse> response;
    std::optional<std::optional<HttpError>> finish;
    std::shared_ptr<HttpStream> handle;
    HttpClient::StreamHandlers handlers;
    handlers.onResponse = [&](const HttpResponse& r) { response = r; };
    handlers.onData = [&](const QByteArray& bytes) {
        received += bytes;
        handle->cancel();
    };
    handlers.onFinished = [&](const std::optional<HttpError>& e) { finish = e; };
    handle = client.stream(request, handlers);

    ASSERT_TRUE(test::waitFor([&] { return finish.has_value(); }));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), QByteArray("bytes=100-"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 206);
    EXPECT_EQ(received, "0123");
    ASSERT_TRUE(finish->has_value());
    EXPECT_EQ((*finish)->urlErrorCode, UrlError::cancelled);
}

TEST_F(HttpClientTest, RequestsFromOtherThreadsAnswerOnTheOwnerThread)
{
    server.enqueue("GET", "/t", FakeHttpResponse::text(200, "t"));
    QThread* answeredOn = nullptr;
    bool done = false;
    const HttpRequest request = get(server.url("/t"));
    std::thread worker([&] {
        client.send(request, [&](HttpOutcome) {
            answeredOn = QThread::currentThread();
            done = true;
        });
    });
    worker.join();
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}
