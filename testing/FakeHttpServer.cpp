#include "testing/FakeHttpServer.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace tollvane::test {

FakeHttpResponse FakeHttpResponse::json(int status, const QByteArray& body)
{
    FakeHttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.emplaceBack("Content-Type", "application/json");
    return response;
}

FakeHttpResponse FakeHttpResponse::text(int status, const QByteArray& body)
{
    FakeHttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    return response;
}

FakeHttpResponse FakeHttpResponse::sse(const QList<QByteArray>& pieces, int intervalMs)
{
    FakeHttpResponse response;
    response.chunks = pieces;
    response.chunkIntervalMs = intervalMs;
    response.headers.emplaceBack("Content-Type", "text/event-stream");
    return response;
}

FakeHttpResponse FakeHttpResponse::drop()
{
    FakeHttpResponse response;
    response.dropConnection = true;
    return response;
}

FakeHttpResponse& FakeHttpResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.emplaceBack(name, value);
    return *this;
}

FakeHttpResponse& FakeHttpResponse::after(int ms)
{
    delayMs = ms;
    return *this;
}

std::optional<QByteArray> FakeHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

class FakeHttpServer::Impl : public QObject {
public:
    Impl()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    ~Impl() override { close(); }

    void close()
    {
        m_server.close();
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
            if (socket)
                socket->abort();
        }
        m_sockets.clear();
    }

    QTcpServer m_server;
    QHash<QByteArray, std::deque<FakeHttpResponse>> m_queues;
    QList<FakeHttpRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;

private:
    void accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        m_sockets.append(socket);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            if (*answered)
                return;
            if (auto request = parse(*buffer)) {
                *answered = true;
                m_requests.append(*request);
                respond(socket, *request);
            }
        });
    }

    static std::optional<FakeHttpRequest> parse(const QByteArray& buffer)
    {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        FakeHttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.emplaceBack(name, value);
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        const qsizetype bodyStart = headEnd + 4;
        if (buffer.size() - bodyStart < length)
            return std::nullopt;
        request.body = buffer.mid(bodyStart, length);
        return request;
    }

    void respond(QTcpSocket* socket, const FakeHttpRequest& request)
    {
        FakeHttpResponse response;
        auto& queue = m_queues[request.method + ' ' + request.path];
        if (queue.empty()) {
            response = FakeHttpResponse::text(404, "no scripted response\n");
        } else {
            response = std::move(queue.front());
            queue.pop_front();
        }
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, socket, [guarded, response] {
            if (guarded)
                write(guarded, response);
        });
    }

    static void write(const QPointer<QTcpSocket>& socket, const FakeHttpResponse& response)
    {
        if (response.dropConnection) {
            socket->abort();
            return;
        }
        QByteArray head
            = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        const bool streamed = !response.chunks.isEmpty();
        if (streamed)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasNoBody(response.status))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (!streamed) {
            if (!hasNoBody(response.status))
                socket->write(response.body);
            socket->disconnectFromHost();
            return;
        }
        writeChunk(socket, response, 0);
    }

    static void writeChunk(const QPointer<QTcpSocket>& socket, const FakeHttpResponse& response, int index)
    {
        if (!socket)
            return;
        if (index >= response.chunks.size()) {
            if (response.cutAfterChunks) {
                socket->abort();
                return;
            }
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray& chunk = response.chunks[index];
        if (!chunk.isEmpty())
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        socket->flush();
        QTimer::singleShot(response.chunkIntervalMs, socket.data(),
            [socket, response, index] { writeChunk(socket, response, index + 1); });
    }
};

FakeHttpServer::FakeHttpServer()
    : m(std::make_unique<Impl>())
{
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const
{
    return m->m_server.serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString& target) const
{
    return QUrl(baseUrl() + target);
}

void FakeHttpServer::enqueue(const QByteArray& method, const QByteArray& path, FakeHttpResponse response)
{
    m->m_queues[method + ' ' + path].push_back(std::move(response));
}

QList<FakeHttpRequest> FakeHttpServer::requests() const
{
    return m->m_requests;
}

int FakeHttpServer::requestCount() const
{
    return int(m->m_requests.size());
}

void FakeHttpServer::close()
{
    m->close();
}

} // namespace tollvane::test
