#include "meetings/calls/DevToolsClient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>

namespace tollvane {

namespace {

int remainingMs(const QElapsedTimer& clock, int limitMs)
{
    return std::max(0, limitMs - int(clock.elapsed()));
}

// Reads until `done` says the bytes so far are enough, the peer closes, or the limit passes.
bool readUntil(QTcpSocket& socket, QByteArray& buffer, const QElapsedTimer& clock, int limitMs,
    const std::function<bool(const QByteArray&)>& done)
{
    while (!done(buffer)) {
        if (socket.bytesAvailable() == 0) {
            const int left = remainingMs(clock, limitMs);
            if (left == 0 || !socket.waitForReadyRead(left)) {
                buffer += socket.readAll();
                return done(buffer);
            }
        }
        buffer += socket.readAll();
    }
    return true;
}

std::optional<qsizetype> headerEnd(const QByteArray& bytes)
{
    const qsizetype at = bytes.indexOf("\r\n\r\n");
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at + 4);
}

// One text frame from the client: masked, as the protocol requires.
QByteArray clientFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.append(char(0x81));
    const quint64 n = quint64(payload.size());
    if (n < 126) {
        frame.append(char(0x80 | n));
    } else if (n < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(n >> 8));
        frame.append(char(n & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            frame.append(char((n >> (8 * i)) & 0xff));
    }
    const quint32 maskValue = QRandomGenerator::global()->generate();
    const char mask[4] = {char(maskValue >> 24), char(maskValue >> 16), char(maskValue >> 8), char(maskValue)};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

// A whole server frame at the front of `bytes`: its opcode, payload and length in bytes; none until complete.
struct Frame {
    int opcode = 0;
    QByteArray payload;
    qsizetype size = 0;
};
std::optional<Frame> serverFrame(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const auto b = [&](qsizetype i) { return quint8(bytes[i]); };
    quint64 length = b(1) & 0x7f;
    qsizetype at = 2;
    if (length == 126) {
        if (bytes.size() < 4)
            return std::nullopt;
        length = quint64(b(2)) << 8 | b(3);
        at = 4;
    } else if (length == 127) {
        if (bytes.size() < 10)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = length << 8 | b(2 + i);
        at = 10;
    }
    const bool masked = b(1) & 0x80;
    const qsizetype maskAt = at;
    if (masked)
        at += 4;
    if (length > quint64(16 * 1024 * 1024) || quint64(bytes.size() - at) < length)
        return std::nullopt;
    Frame f;
    f.opcode = b(0) & 0x0f;
    f.payload = bytes.mid(at, qsizetype(length));
    if (masked)
        for (qsizetype i = 0; i < f.payload.size(); ++i)
            f.payload[i] = char(f.payload[i] ^ bytes[maskAt + (i % 4)]);
    f.size = at + qsizetype(length);
    return f;
}

} // namespace

std::optional<quint16> DevToolsClient::portFromArguments(const QStringList& arguments)
{
    const QString flag = QStringLiteral("--remote-debugging-port=");
    for (const QString& argument : arguments)
        if (argument.startsWith(flag)) {
            bool ok = false;
            const uint port = argument.mid(flag.size()).toUInt(&ok);
            if (ok && port > 0 && port < 65536)
                return quint16(port);
        }
    return std::nullopt;
}

std::optional<quint16> DevToolsClient::portOfProcess(qint64 pid)
{
    for (int depth = 0; depth < 5 && pid > 1; ++depth) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList arguments;
        for (const QByteArray& part : cmdline.readAll().split('\0'))
            arguments << QString::fromUtf8(part);
        if (const auto port = portFromArguments(arguments))
            return port;
        // The parent: the field after the command's closing parenthesis and the state.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        pid = fields.size() > 1 ? fields[1].toLongLong() : 0;
    }
    return std::nullopt;
}

std::optional<QList<BrowserTab>> DevToolsClient::listTabs(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(QStringLiteral("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: close\r\n\r\n")
                     .arg(port)
                     .toLatin1());
    QByteArray bytes;
    const auto complete = [](const QByteArray& b) {
        const auto end = headerEnd(b);
        if (!end)
            return false;
        const QByteArray head = b.left(*end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        if (at < 0)
            return false; // read to the close
        const qsizetype eol = head.indexOf("\r\n", at);
        return b.size() - *end >= head.mid(at + 15, eol - at - 15).trimmed().toLongLong();
    };
    readUntil(socket, bytes, clock, timeoutMs, complete);
    const auto end = headerEnd(bytes);
    if (!end || (!bytes.startsWith("HTTP/1.1 200") && !bytes.startsWith("HTTP/1.0 200")))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(*end));
    if (!doc.isArray())
        return std::nullopt;
    QList<BrowserTab> tabs;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject o = value.toObject();
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("page"))
            continue;
        tabs.append({o.value(QStringLiteral("url")).toString(), o.value(QStringLiteral("title")).toString(),
            o.value(QStringLiteral("webSocketDebuggerUrl")).toString()});
    }
    return tabs;
}

DevToolsClient::Evaluation DevToolsClient::evaluate(
    quint16 port, const QString& webSocketDebuggerUrl, const QString& expression, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    Evaluation out;
    const auto finish = [&](const QString& error, bool timedOut = false) {
        out.error = error;
        out.timedOut = timedOut;
        out.elapsedMs = int(clock.elapsed());
        return out;
    };
    // The address comes from the browser's answer: only its own port on loopback is ever dialled.
    const QUrl url(webSocketDebuggerUrl);
    if (url.scheme() != QLatin1String("ws") || (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost"))
        || url.port() != port)
        return finish(QStringLiteral("debugger address is not this browser's loopback port"));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(remainingMs(clock, timeoutMs)))
        return finish(QStringLiteral("debugging port refused the connection"), clock.elapsed() >= timeoutMs);
    QByteArray nonce(16, '\0');
    for (char& c : nonce)
        c = char(QRandomGenerator::global()->generate() & 0xff);
    const QByteArray key = nonce.toBase64();
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    socket.write("GET " + (path.isEmpty() ? QByteArray("/") : path) + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
        + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray bytes;
    if (!readUntil(socket, bytes, clock, timeoutMs, [](const QByteArray& b) { return headerEnd(b).has_value(); }))
        return finish(QStringLiteral("no answer to the debugger handshake"), clock.elapsed() >= timeoutMs);
    const qsizetype end = *headerEnd(bytes);
    const QByteArray expectedAccept
        = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    if (!bytes.startsWith("HTTP/1.1 101") || !bytes.left(end).contains(expectedAccept))
        return finish(QStringLiteral("debugger handshake refused"));
    bytes.remove(0, end);
    const QJsonObject params {{"expression", expression}, {"returnByValue", true}};
    const QJsonObject call {{"id", 1}, {"method", "Runtime.evaluate"}, {"params", params}};
    socket.write(clientFrame(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    for (;;) {
        std::optional<Frame> frame;
        if (!readUntil(socket, bytes, clock, timeoutMs, [&](const QByteArray& b) { return (frame = serverFrame(b)).has_value(); }))
            return finish(QStringLiteral("no answer from the tab"), clock.elapsed() >= timeoutMs);
        bytes.remove(0, frame->size);
        if (frame->opcode == 0x8)
            return finish(QStringLiteral("the tab closed the debugger socket"));
        if (frame->opcode != 0x1)
            continue;
        const QJsonObject message = QJsonDocument::fromJson(frame->payload).object();
        if (message.value(QStringLiteral("id")).toInt() != 1)
            continue; // an event, not our answer
        const QJsonObject result = message.value(QStringLiteral("result")).toObject();
        const QJsonValue value = result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
        if (!value.isString())
            return finish(message.contains(QStringLiteral("error")) ? message.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString()
                                                                   : QStringLiteral("the script gave no text"));
        out.value = value.toString();
        out.elapsedMs = int(clock.elapsed());
        return out;
    }
}

} // namespace tollvane
