#pragma once
#include <QLockFile>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace tollvane {

struct SingleInstanceRequest;

// One running copy per user and application-support folder. The first start holds a lock file in that folder
// (so the crash marker beside it is its own) and listens on a local socket; a later start hands its request
// (the links and files of its command line, or nothing: "focus") to the running one and exits. Main thread only.
//
// The request is one JSON line {"requests": [...]}: "tollvane:" and "marrowbeck:" links as given, files as absolute file URLs
// resolved against the sender's working folder. A dictation command from the command line comes as
// {"requests": [], "dictation": "toggle"}; it is never a link, so no page can start the microphone. The socket is
// reachable by the same user only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, handedOff, failed };

    explicit SingleInstance(QString supportDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or delivers `requests` to the one that runs. Waits up to `timeoutMs` for a
    // running instance that is still starting to listen, or that is quitting: a large vault's memory takes seconds
    // to give back after the window has gone, and the start then becomes the running instance.
    Role claim(const QStringList& requests, int timeoutMs = 30000);
    // From the quit on, a later start waits for the lock instead of handing its request to a copy that will no
    // longer act on it.
    void stopListening();
    QString error() const { return m_error; }

    // Hands a dictation command ("toggle", "start", "stop") to the running instance; never becomes it.
    enum class Delivery { delivered, notRunning, failed };
    Delivery deliverDictationCommand(const QString& command, int timeoutMs = 30000);

    // The command line's links and files as the request carries them; options (leading "-") are left out.
    static QStringList requestsFromArguments(const QStringList& arguments, const QString& workingDir);
    // The socket's full path: in the user's runtime folder, named after the support folder.
    static QString serverName(const QString& supportDir);

    static constexpr int maxRequestBytes = 64 * 1024;

signals:
    // Another start's request, on the running instance; empty for a plain second start.
    void requestReceived(const QStringList& requests);
    // A dictation command from another start, on the running instance.
    void dictationCommandReceived(const QString& command);

private:
    bool listen();
    bool sendTo(const QStringList& requests);
    bool sendMessage(const SingleInstanceRequest& message);
    void readFrom(QLocalSocket* socket);

    QString m_supportDir;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
};

} // namespace tollvane
