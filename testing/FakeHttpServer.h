#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>

namespace tollvane::test {

using FakeHttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One scripted answer.
struct FakeHttpResponse {
    int status = 200;
    FakeHttpHeaders headers;
    QByteArray body;
    // Wait this long after the request arrived before answering (time-outs, overlapping requests).
    int delayMs = 0;
    // When not empty the body is streamed instead: one chunk of chunked transfer encoding per entry,
    // `chunkIntervalMs` apart.
    QList<QByteArray> chunks;
    int chunkIntervalMs = 0;
    // Close the connection without answering.
    bool dropConnection = false;
    // With `chunks`: close the connection after the last chunk instead of ending the body (a stream cut short).
    bool cutAfterChunks = false;

    static FakeHttpResponse json(int status, const QByteArray& body);
    static FakeHttpResponse text(int status, const QByteArray& body);
    // A text/event-stream answer written piece by piece.
    static FakeHttpResponse sse(const QList<QByteArray>& pieces, int intervalMs = 0);
    static FakeHttpResponse drop();

    FakeHttpResponse& withHeader(const QByteArray& name, const QByteArray& value);
    FakeHttpResponse& after(int ms);
};

// One request as the server received it.
struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QByteArray path;
    QByteArray query; // without the "?"
    FakeHttpHeaders headers; // in the order received
    QByteArray body;

    // First field of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// An HTTP/1.1 server on 127.0.0.1 for tests. It runs on the thread that made it (the test's, whose event loop
// test::waitFor or a QEventLoop turns), answers each connection once and then closes it.
class FakeHttpServer {
public:
    // Listens on a free port.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QUrl url(const QString& target) const;

    // Answers for `method` and `path` (the query is not compared), one per request in the order queued.
    // A request with nothing queued gets 404.
    void enqueue(const QByteArray& method, const QByteArray& path, FakeHttpResponse response);
    // Requests received in full, oldest first.
    QList<FakeHttpRequest> requests() const;
    int requestCount() const;
    // Stops listening and drops open connections; later connections are refused.
    void close();

private:
    class Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tollvane::test
