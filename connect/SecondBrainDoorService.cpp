#include "connect/SecondBrainDoorService.h"
#include "connect/SecondBrainAgentSnippet.h"
#include "connect/SecondBrainDoorActions.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/AppOwned.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/paths/AppPaths.h"
#include "vault/VaultLocation.h"
#include "vault/VaultSessionEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TOLLVANE_INSTALLED_CLI_PATH
#define TOLLVANE_INSTALLED_CLI_PATH "/usr/libexec/tollvane/tollvane"
#endif

namespace tollvane {

using Wire = SecondBrainDoorWire;

namespace {

AppOwned<SecondBrainDoorService>& doorOwned()
{
    static AppOwned<SecondBrainDoorService> instance;
    return instance;
}

std::optional<QByteArray> readDoorFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A file that is there but does not decode keeps what it held: it moves aside, under a dated name, before our
// next write would replace it.
void moveDamagedAside(const QString& path, const QDateTime& now)
{
    const QString aside = path + QStringLiteral(".damaged-")
        + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool moved = QFile::rename(path, aside);
    MarrowbeckLog::write(QStringLiteral("⚠️ second-brain: ERROR door file %1 did not decode; %2")
                             .arg(QFileInfo(path).fileName(),
                                 moved ? QStringLiteral("moved aside as ") + QFileInfo(aside).fileName()
                                       : QStringLiteral("could not be moved aside")));
}

// The peer of a local socket runs as this user; read before any byte of its request.
bool doorPeerIsThisUser(QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

SecondBrainDoorService::Environment SecondBrainDoorService::Environment::live()
{
    return {AppPaths::applicationSupportDir(), [] { return QDateTime::currentDateTimeUtc(); },
        [] { return VaultLocation::root(); }, [] { return vaultcrypto::VaultCryptoSession::current(); }, {}};
}

SecondBrainDoorService::SecondBrainDoorService(QObject* parent)
    : SecondBrainDoorService(Environment::live(), parent)
{
}

SecondBrainDoorService::SecondBrainDoorService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    load();
    // An unlock opens the sealed entries; a lock or a change of vault closes them again.
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, this, &SecondBrainDoorService::loadAccessLog);
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::relocked, this, &SecondBrainDoorService::loadAccessLog);
}

SecondBrainDoorService::~SecondBrainDoorService()
{
    stop();
}

SecondBrainDoorService& SecondBrainDoorService::shared()
{
    return doorOwned().get([] { return new SecondBrainDoorService; });
}

void SecondBrainDoorService::setShared(SecondBrainDoorService* service)
{
    doorOwned().install(service);
}

QString SecondBrainDoorService::filePath(const char* name) const
{
    return QDir(m_env.supportDir).filePath(QString::fromLatin1(name));
}

void SecondBrainDoorService::load()
{
    const QString registryPath = filePath(registryFileName);
    if (const auto bytes = readDoorFile(registryPath)) {
        if (auto registry = SecondBrainClientRegistry::decode(*bytes))
            m_registry = std::move(*registry);
        else
            moveDamagedAside(registryPath, m_env.now());
    }
    loadAccessLog();
}

void SecondBrainDoorService::loadAccessLog()
{
    QList<SecondBrainAccessLogFile::Line> lines;
    QList<SecondBrainAccessLog::Entry> entries;
    const QString logPath = filePath(accessLogFileName);
    if (const auto bytes = readDoorFile(logPath)) {
        bool whole = false;
        if (auto read = SecondBrainAccessLogFile::decode(*bytes, m_env.lockState())) {
            whole = true;
            for (const auto& line : std::as_const(*read)) {
                if (!line.json)
                    continue;
                const auto entry = SecondBrainAccessLog::entryOf(*line.json);
                if (!entry) {
                    whole = false;
                    break;
                }
                entries.append(*entry);
            }
            if (whole)
                lines = std::move(*read);
        }
        if (!whole) {
            entries.clear();
            moveDamagedAside(logPath, m_env.now());
        }
    }
    m_accessLines = std::move(lines);
    if (entries == m_accessLog)
        return;
    m_accessLog = std::move(entries);
    emit accessLogChanged();
}

void SecondBrainDoorService::saveRegistry()
{
    QDir().mkpath(m_env.supportDir);
    AtomicFile::write(filePath(registryFileName), SecondBrainClientRegistry::encode(m_registry));
}

void SecondBrainDoorService::saveAccessLog()
{
    const vaultcrypto::VaultLockState state = m_env.lockState();
    const std::optional<QByteArray> bytes = SecondBrainAccessLogFile::encode(m_accessLines, state);
    if (!bytes)
        return;
    QDir().mkpath(m_env.supportDir);
    (void)vaultcrypto::VaultSealGate::write(
        state, [&] { return AtomicFile::writePrivately(filePath(accessLogFileName), *bytes).isOk(); });
}

void SecondBrainDoorService::approve(const QString& clientID)
{
    decide(clientID, true);
}

void SecondBrainDoorService::deny(const QString& clientID)
{
    decide(clientID, false);
}

void SecondBrainDoorService::decide(const QString& clientID, bool allow)
{
    const auto* known = m_registry.find(clientID);
    const QString name = known ? known->displayName : clientID;
    const QDateTime now = m_env.now();
    m_registry = allow ? SecondBrainClientRegistry::approve(clientID, now, m_registry)
                       : SecondBrainClientRegistry::deny(clientID, now, m_registry);
    emit registryChanged();
    saveRegistry();
    if (m_pending && m_pending->id == clientID) {
        m_pending.reset();
        emit pendingConsentRequestChanged();
    }
    MarrowbeckLog::write((allow ? QStringLiteral("second-brain door: approved client ")
                                : QStringLiteral("second-brain door: denied client "))
        + name);

    // The requests this client left waiting get their answer now.
    QList<Waiting> decided;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->clientID == clientID) {
            decided.append(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    const auto* client = m_registry.find(clientID);
    for (const Waiting& waiting : decided) {
        if (!waiting.socket)
            continue;
        if (client && client->status == SecondBrainClientRegistry::Status::approved)
            serve(waiting.socket, clientID, waiting.request);
        else
            answer(waiting.socket, {false, {}, QStringLiteral("refused"),
                QStringLiteral("The user denied this client access to the Second Brain.")});
    }
    promoteNextPending();
}

void SecondBrainDoorService::promoteNextPending()
{
    if (m_pending)
        return;
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        const auto* client = m_registry.find(waiting.clientID);
        if (waiting.socket && client && client->status == SecondBrainClientRegistry::Status::pending) {
            m_pending = *client;
            emit pendingConsentRequestChanged();
            return;
        }
    }
}

QString SecondBrainDoorService::socketPath() const
{
    return Wire::socketPath(m_env.supportDir).value_or(QString());
}

bool SecondBrainDoorService::isListening() const
{
    return m_server && m_server->isListening();
}

bool SecondBrainDoorService::startIfEnabled()
{
    if (isListening())
        return true;
    const auto root = m_env.vaultRoot ? m_env.vaultRoot() : std::nullopt;
    if (!root || !QFileInfo(QDir(*root).filePath(QStringLiteral("second-brain"))).isDir())
        return false;
    const QString path = socketPath();
    if (path.isEmpty()) {
        MarrowbeckLog::write(QStringLiteral("second-brain door: no runtime folder, the door stays closed"));
        return false;
    }
    // One running copy per support folder holds this name, so a socket file left there is a dead copy's.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        MarrowbeckLog::write(QStringLiteral("⚠️ second-brain: ERROR door could not listen: %1").arg(server->errorString()));
        delete server;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SecondBrainDoorService::accept);
    MarrowbeckLog::write(QStringLiteral("second-brain door: listening"));
    emit listeningChanged(true);
    return true;
}

void SecondBrainDoorService::stop()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
    for (const Waiting& waiting : std::as_const(m_waiting))
        if (waiting.socket)
            waiting.socket->abort();
    m_waiting.clear();
    emit listeningChanged(false);
}

void SecondBrainDoorService::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!doorPeerIsThisUser(socket)) {
            MarrowbeckLog::write(QStringLiteral("⚠️ second-brain: ERROR door refused a peer of another user"));
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that connects and says nothing does not keep a connection: its request line has a deadline.
        QTimer::singleShot(requestDeadlineMs, socket, [socket] {
            if (!socket->property("tollvaneDoorRead").toBool())
                socket->abort();
        });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SecondBrainDoorService::readFrom(QLocalSocket* socket)
{
    if (socket->property("tollvaneDoorRead").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > Wire::maxLineBytes)
            socket->abort();
        return;
    }
    socket->setProperty("tollvaneDoorRead", true);
    const auto request = Wire::parseRequest(socket->readLine(Wire::maxLineBytes + 1));
    if (!request) {
        answer(socket, {false, {}, QStringLiteral("bad_request"), QStringLiteral("Tollvane did not understand the request.")});
        return;
    }
    handle(socket, *request);
}

void SecondBrainDoorService::handle(QLocalSocket* socket, const Wire::Request& request)
{
    const auto agent = Wire::agentName(request.agent);
    if (!agent) {
        answer(socket, {false, {}, QStringLiteral("no_agent"),
            QStringLiteral("Pass --agent <your name> (a to z, 0 to 9 and -), for example --agent claude.")});
        return;
    }
    if (!SecondBrainDoorVerbs::fromRaw(request.verb)) {
        answer(socket, {false, {}, QStringLiteral("bad_request"), QStringLiteral("Unknown command: %1").arg(request.verb)});
        return;
    }
    const auto* client = m_registry.find(*agent);
    if (!client) {
        const QDateTime now = m_env.now();
        m_registry.clients.append({*agent, *agent, SecondBrainClientRegistry::Status::pending, now, now});
        emit registryChanged();
        saveRegistry();
        MarrowbeckLog::write(QStringLiteral("second-brain door: new client %1 waits for consent").arg(*agent));
        client = m_registry.find(*agent);
    }
    switch (client->status) {
    case SecondBrainClientRegistry::Status::approved:
        serve(socket, *agent, request);
        return;
    case SecondBrainClientRegistry::Status::denied:
        answer(socket, {false, {}, QStringLiteral("refused"),
            QStringLiteral("The user denied this client access to the Second Brain.")});
        return;
    case SecondBrainClientRegistry::Status::pending:
        m_waiting.append({socket, *agent, request});
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_waiting.removeIf([socket](const Waiting& w) { return w.socket == socket || !w.socket; });
        });
        promoteNextPending();
        return;
    }
}

void SecondBrainDoorService::serve(QLocalSocket* socket, const QString& clientID, const Wire::Request& request)
{
    const auto root = m_env.vaultRoot ? m_env.vaultRoot() : std::nullopt;
    if (!root) {
        answer(socket, {false, {}, QStringLiteral("failed"), QStringLiteral("Tollvane has no vault open.")});
        return;
    }
    const QDateTime now = m_env.now();
    const auto outcome = SecondBrainDoorActions::perform(
        clientID, *SecondBrainDoorVerbs::fromRaw(request.verb), request.arguments, *root, m_env.lockState(), now);
    if (outcome.logged) {
        const QByteArray json = SecondBrainAccessLog::entryJson(*outcome.logged);
        m_accessLines.append({json, json});
        m_accessLog.append(*outcome.logged);
        // The oldest fall off whether this state reads them or not.
        while (m_accessLines.size() > SecondBrainAccessLog::keptEntries) {
            if (m_accessLines.takeFirst().json)
                m_accessLog.removeFirst();
        }
        saveAccessLog();
        emit accessLogChanged();
    }
    answer(socket, outcome.answer);
}

void SecondBrainDoorService::answer(QLocalSocket* socket, const Wire::Answer& answer)
{
    socket->write(Wire::encode(answer));
    socket->flush();
    socket->disconnectFromServer();
}

QString SecondBrainDoorService::installedCLIPath()
{
    return QStringLiteral(TOLLVANE_INSTALLED_CLI_PATH);
}

QString SecondBrainDoorService::resolveCLIPath() const
{
    const QString dir = !m_env.binaryDir.isEmpty()
        ? m_env.binaryDir
        : (QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    if (!dir.isEmpty()) {
        const QString beside = QDir::cleanPath(dir + QStringLiteral("/../libexec/tollvane/tollvane"));
        const QFileInfo info(beside);
        if (info.isFile() && info.isExecutable())
            return beside;
    }
    return installedCLIPath();
}

QString SecondBrainDoorService::agentPrompt(const QString& vaultName) const
{
    const auto root = m_env.vaultRoot ? m_env.vaultRoot() : std::nullopt;
    return SecondBrainAgentSnippet::generate(
        resolveCLIPath(), root.value_or(QString()), vaultName, m_env.lockState().isEncryptedVault());
}

void SecondBrainDoorService::copyAgentPromptToPasteboard(const QString& vaultName)
{
    const QString prompt = agentPrompt(vaultName);
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(prompt);
    // The agent that reads it will knock next: open the door if the Second Brain exists by now.
    startIfEnabled();
}

} // namespace tollvane
