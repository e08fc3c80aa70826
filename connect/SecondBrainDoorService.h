#pragma once
#include "connect/SecondBrainAccessLogFile.h"
#include "connect/SecondBrainDoorRecords.h"
#include "connect/SecondBrainDoorWire.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tollvane {

// The application's side of the door through which local agents reach the Second Brain. It holds the client
// registry and the access log (read from the application-support folder at the start and again whenever the vault
// session is resolved or locks, the log sealed while the vault is encrypted), the client that waits for the
// user's consent, and the listener: a local socket in the user's runtime folder, owner-only, whose peers must be
// this user (checked before a byte is read). An unknown agent is entered as pending and waits, its connection
// held open, until the user allows or denies it; an allowed one is served and its access logged; a denied one, or
// a request without an agent, is refused. A registry or log that does not decode is moved aside, logged, before
// anything is written over it. The application owns the one instance (AppServices); a process without the
// application makes one on first use. Main thread.
class SecondBrainDoorService : public QObject {
    Q_OBJECT
public:
    struct Environment {
        QString supportDir;
        std::function<QDateTime()> now;
        std::function<std::optional<QString>()> vaultRoot;
        std::function<vaultcrypto::VaultLockState()> lockState;
        // Where `resolveCLIPath` looks first; the running binary's folder when empty.
        QString binaryDir;
        static Environment live();
    };

    explicit SecondBrainDoorService(QObject* parent = nullptr);
    SecondBrainDoorService(Environment environment, QObject* parent = nullptr);
    ~SecondBrainDoorService() override;

    static SecondBrainDoorService& shared();
    static void setShared(SecondBrainDoorService* service);

    static constexpr const char* registryFileName = "second-brain-door-registry.json";
    static constexpr const char* accessLogFileName = SecondBrainAccessLogFile::fileName;
    // How long a connection may take to send its request line.
    static constexpr int requestDeadlineMs = 5000;

    const SecondBrainClientRegistry::Registry& registry() const { return m_registry; }
    const QList<SecondBrainAccessLog::Entry>& accessLog() const { return m_accessLog; }
    const std::optional<SecondBrainClientRegistry::Client>& pendingConsentRequest() const { return m_pending; }

    // The user's decision on one client; the requests it holds are then served or refused.
    void approve(const QString& clientID);
    void deny(const QString& clientID);

    // Opens the door when the vault has a Second Brain folder; true while it listens. Repeating it is harmless.
    bool startIfEnabled();
    void stop();
    bool isListening() const;
    QString socketPath() const;

    // The tool beside the running binary (build tree and installed tree alike), else its installed path.
    QString resolveCLIPath() const;
    static QString installedCLIPath();

    QString agentPrompt(const QString& vaultName) const;
    void copyAgentPromptToPasteboard(const QString& vaultName);

Q_SIGNALS:
    void registryChanged();
    void accessLogChanged();
    void pendingConsentRequestChanged();
    void listeningChanged(bool listening);

private:
    struct Waiting {
        QPointer<QLocalSocket> socket;
        QString clientID;
        SecondBrainDoorWire::Request request;
    };

    void load();
    // The log as this lock state reads it: a sealed entry it cannot open is kept as it stands, not shown.
    void loadAccessLog();
    void decide(const QString& clientID, bool allow);
    void saveRegistry();
    void saveAccessLog();
    void accept();
    void readFrom(QLocalSocket* socket);
    void handle(QLocalSocket* socket, const SecondBrainDoorWire::Request& request);
    void serve(QLocalSocket* socket, const QString& clientID, const SecondBrainDoorWire::Request& request);
    void answer(QLocalSocket* socket, const SecondBrainDoorWire::Answer& answer);
    void promoteNextPending();
    QString filePath(const char* name) const;

    Environment m_env;
    SecondBrainClientRegistry::Registry m_registry;
    QList<SecondBrainAccessLog::Entry> m_accessLog; // the entries of m_accessLines this state reads
    QList<SecondBrainAccessLogFile::Line> m_accessLines;
    std::optional<SecondBrainClientRegistry::Client> m_pending;
    QList<Waiting> m_waiting;
    QLocalServer* m_server = nullptr;
};

} // namespace tollvane
