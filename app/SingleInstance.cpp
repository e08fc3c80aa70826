#include "app/SingleInstance.h"
#include "app/SingleInstanceRequest.h"
#include "platform/paths/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

SingleInstance::SingleInstance(QString supportDir, QObject* parent)
    : QObject(parent)
    , m_supportDir(std::move(supportDir))
    , m_lock(QDir(m_supportDir).filePath(QStringLiteral("instance.lock")))
{
    // A lock is stale only when its holder's process is gone, never by age: a long session keeps it.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

void SingleInstance::stopListening()
{
    if (m_server)
        m_server->close();
}

namespace {

// Without a runtime folder: a folder in the temporary one that this user owns, 0700 and not a link, made by us or
// left by our last run; where another user holds that name, one inside our own support folder. Never a bare name
// in the shared temporary folder, where another local user could be listening first.
QString privateSocketFolder(const QString& supportDir)
{
    const QString shared = QDir::tempPath() + QStringLiteral("/tollvane-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(shared);
    ::mkdir(path.constData(), 0700);
    struct stat st { };
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return shared;
    const QString own = QDir(supportDir).filePath(QStringLiteral("run"));
    PrivateFiles::ensureFolder(own);
    return own;
}

} // namespace

QString SingleInstance::serverName(const QString& supportDir)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = privateSocketFolder(supportDir);
    const QByteArray key
        = QCryptographicHash::hash(QDir::cleanPath(supportDir).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtime).filePath(QStringLiteral("tollvane-") + QString::fromLatin1(key));
}

QStringList SingleInstance::requestsFromArguments(const QStringList& arguments, const QString& workingDir)
{
    QStringList out;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(argument);
        if (url.isLocalFile())
            out << QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()).toString();
        else if (url.scheme().compare(QLatin1String("tollvane"), Qt::CaseInsensitive) == 0
            || url.scheme().compare(QLatin1String("marrowbeck"), Qt::CaseInsensitive) == 0)
            out << argument;
        else
            out << QUrl::fromLocalFile(QFileInfo(QDir(workingDir), argument).absoluteFilePath()).toString();
    }
    return out;
}

SingleInstance::Role SingleInstance::claim(const QStringList& requests, int timeoutMs)
{
    PrivateFiles::ensureFolder(m_supportDir);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            // QLockFile writes it with the umask's rights; it is ours alone like every other file of the program.
            PrivateFiles::restrict(QDir(m_supportDir).filePath(QStringLiteral("instance.lock")));
            return listen() ? Role::primary : Role::failed;
        }
        if (m_lock.error() == QLockFile::PermissionError) {
            m_error = QStringLiteral("cannot write the instance lock in %1").arg(m_supportDir);
            return Role::failed;
        }
        // Held by a running copy: it may still be starting, so try until it listens or goes away.
        if (sendTo(requests))
            return Role::handedOff;
        if (deadline.hasExpired()) {
            m_error
                = QStringLiteral("another Tollvane is running but does not answer on %1").arg(serverName(m_supportDir));
            return Role::failed;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::listen()
{
    const QString name = serverName(m_supportDir);
    // We hold the lock, so a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(name, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
    return true;
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestBytes)
            socket->abort();
        return;
    }
    const auto request = SingleInstanceRequest::parse(socket->readLine(maxRequestBytes));
    if (!request) {
        socket->write("error\n");
        socket->disconnectFromServer();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!request->dictation.isEmpty())
        emit dictationCommandReceived(request->dictation);
    else
        emit requestReceived(request->requests);
}

SingleInstance::Delivery SingleInstance::deliverDictationCommand(const QString& command, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const SingleInstanceRequest message {{}, command};
    if (!QFileInfo::exists(m_supportDir)) {
        m_error = QStringLiteral("Tollvane is not running; start it, then run the command again");
        return Delivery::notRunning;
    }
    for (;;) {
        // A free lock means no copy runs: a command starts nothing, so it lets the lock go again.
        if (m_lock.tryLock(0)) {
            m_lock.unlock();
            m_error = QStringLiteral("Tollvane is not running; start it, then run the command again");
            return Delivery::notRunning;
        }
        if (m_lock.error() == QLockFile::PermissionError) {
            m_error = QStringLiteral("cannot read the instance lock in %1").arg(m_supportDir);
            return Delivery::failed;
        }
        if (sendMessage(message))
            return Delivery::delivered;
        if (deadline.hasExpired()) {
            m_error
                = QStringLiteral("another Tollvane is running but does not answer on %1").arg(serverName(m_supportDir));
            return Delivery::failed;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::sendTo(const QStringList& requests)
{
    return sendMessage(SingleInstanceRequest {requests, {}});
}

bool SingleInstance::sendMessage(const SingleInstanceRequest& message)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_supportDir));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(message.encode());
    if (!socket.waitForBytesWritten(2000))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(3000))
            return false;
    return socket.readLine().trimmed() == "ok";
}

} // namespace tollvane
