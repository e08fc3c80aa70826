#pragma once
#include "meetings/recorder/MeetingCheckpoint.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace tollvane {

// Every meeting recovery of the process (the launch run and each resolution of the vault session) on one serial
// queue, so one checkpoint is never finalized twice: "already saved" is asked inside the queue, after any earlier
// pass wrote its note. The running meeting's checkpoint is never taken: idleness is asked again inside the queue
// and a file of the running session is left alone whatever the pass.
class MeetingRecoveryQueue : public QObject {
    Q_OBJECT
public:
    // The checkpoint's note; true when one was written.
    using Finalize = std::function<bool(const MeetingCheckpoint& checkpoint, const QString& vaultRoot)>;
    // Called from the queue's thread: these must be safe to call from any thread.
    struct Environment {
        std::function<bool()> isIdle; // no meeting in progress; default: idle
        std::function<QString()> runningSession; // the session now recording, "" when none
        std::function<std::optional<QString>()> vaultRoot; // default: the "vaultFolderPath" preference
        std::function<vaultcrypto::VaultLockState()> lockState; // default: the current vault crypto session
        std::function<bool(const std::optional<QString>& vaultRoot, const QString& sessionID)> alreadySaved;
        Finalize finalize; // default: a recovery finalization of the checkpoint
        QString checkpointURL; // default: the checkpoint's own location
    };

    explicit MeetingRecoveryQueue(Environment environment = {}, QObject* parent = nullptr);
    ~MeetingRecoveryQueue() override;

    // One attempt of the vault session's resolution: nothing while a meeting is in progress, now or when the
    // attempt's turn comes.
    void attemptIfIdle();
    // Runs `job` after everything queued before it (the launch recovery runs its steps this way).
    void enqueue(std::function<void()> job);
    // One pass over every recoverable checkpoint file, on the calling thread; call it from a queued job. With
    // `requireIdle` a meeting in progress ends the pass before any file is touched.
    void recoverCheckpoints(bool requireIdle);
    // Blocks until the queue is empty.
    void waitForDone();

signals:
    // One attempt of `attemptIfIdle` ran (whatever it found); emitted from the queue's thread.
    void attemptFinished();

private:
    void recoverFile(const MeetingCheckpointStore& store, const QString& path, const std::optional<QString>& root);

    Environment m_environment;
    QThreadPool m_queue;
};

} // namespace tollvane
