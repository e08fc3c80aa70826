// The `tollvane` tool local agents run: one request through the Second Brain's door to the running application,
// its answer on standard output. Exit 69 when no application listens, 77 when the user refused this agent (or it
// named none), 64 for a command it does not know.
#include "connect/SecondBrainDoorWire.h"
#include "platform/paths/AppPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <cstdio>

namespace {

constexpr int exitNoDoor = 69;
constexpr int exitUsage = 64;
constexpr int exitRefused = 77;
// The user may take a while to answer the consent sheet; an agent gives up long before this.
constexpr int consentWaitMs = 10 * 60 * 1000;

void toolPrint(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stream);
}

int toolUsage()
{
    toolPrint(stderr,
        QStringLiteral("usage: tollvane --agent <name> capture \"text\" | search \"query\" | read <path> | "
                       "file-answer \"question\" \"answer\""));
    return exitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);

    tollvane::SecondBrainDoorWire::Request request;
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--agent") && !arguments.isEmpty())
            request.agent = arguments.takeFirst();
        else if (option.startsWith(QLatin1String("--agent=")))
            request.agent = option.mid(8);
        else if (option == QLatin1String("--help"))
            return toolUsage();
        else
            return toolUsage();
    }
    if (arguments.isEmpty())
        return toolUsage();
    request.verb = arguments.takeFirst();
    request.arguments = arguments;

    const auto path = tollvane::SecondBrainDoorWire::socketPath(tollvane::AppPaths::applicationSupportDir());
    QLocalSocket socket;
    if (path)
        socket.connectToServer(*path);
    if (!path || !socket.waitForConnected(2000)) {
        toolPrint(stderr, QStringLiteral("Tollvane isn't running, or its Second Brain is not set up. Open Tollvane, then retry."));
        return exitNoDoor;
    }
    socket.write(tollvane::SecondBrainDoorWire::encode(request));
    socket.waitForBytesWritten(5000);

    bool toldWaiting = false;
    const QDeadlineTimer deadline(consentWaitMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        if (!socket.waitForReadyRead(1000)) {
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            if (!toldWaiting) {
                toolPrint(stderr, QStringLiteral("Waiting for the user to allow this agent in Tollvane."));
                toldWaiting = true;
            }
            if (deadline.hasExpired()) {
                toolPrint(stderr, QStringLiteral("Tollvane did not get an answer from the user in time."));
                return exitRefused;
            }
        }
    }
    const auto answer
        = tollvane::SecondBrainDoorWire::parseAnswer(socket.readLine(tollvane::SecondBrainDoorWire::maxLineBytes + 1));
    if (!answer) {
        toolPrint(stderr, QStringLiteral("Tollvane closed the door without an answer."));
        return exitNoDoor;
    }
    if (answer->ok) {
        toolPrint(stdout, answer->output);
        return 0;
    }
    toolPrint(stderr, answer->message);
    if (answer->error == QLatin1String("refused") || answer->error == QLatin1String("no_agent"))
        return exitRefused;
    if (answer->error == QLatin1String("bad_request"))
        return exitUsage;
    return 1;
}
