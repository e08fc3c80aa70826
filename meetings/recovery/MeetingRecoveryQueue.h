#pragma once
#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/note/MeetingNote.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Every meeting recovery of the process (the launch run and each resolution of the vault session) on one serial
// queue, so one checkpoint is never finalized twice: "already saved" is asked inside the queue, after any earlier
// pass wrote its note. A checkpoint whose meeting was killed gets the words of its audio spill past what it covers
// (a kill during Stop leaves the last chunk only there). The running meeting's checkpoint is never taken: idleness is
// asked again inside the queue and a file of the running session is left alone whatever the pass. The queue's worker
// and what its jobs use live in a state of their own, shared with the worker: destroying the queue (at quit) drops the
// jobs not yet begun, stops a pass at its next file and waits a bounded time for the job in flight (a finalization may
// wait minutes for a language model); past that the worker is left to end alone.
class MeetingRecoveryQueue : public QObject {
    Q_OBJECT
public:
    // The checkpoint's note; true when one was written.
    using Finalize = std::function<bool(const MeetingCheckpoint& checkpoint, const QString& vaultRoot)>;
    using AlreadySaved = std::function<bool(const std::optional<QString>& vaultRoot, const QString& sessionID)>;
    // Called from the queue's thread: these must be safe to call from any thread.
    struct Environment {
        std::function<bool()> isIdle; // no meeting in progress; default: idle
        std::function<QString()> runningSession; // the session now recording, "" when none
        std::function<std::optional<QString>()> vaultRoot; // default: the "vaultFolderPath" preference
        std::function<vaultcrypto::VaultLockState()> lockState; // default: the current vault crypto session
        AlreadySaved alreadySaved; // default: a meeting note of the session is in the vault
        Finalize finalize; // default: a recovery finalization of the checkpoint
        QString checkpointURL; // default: the checkpoint's own location
        // The decode of a killed meeting's spilled audio; default: the shared transcriber on the meeting model.
        MeetingAudioSpill::Decode decodeSpill;
        // The structuring of a saved note asked again with its transcript, once the decodes of its stand-ins
        // replaced their marks; unset: a summary made from marks stays as it is.
        std::function<std::optional<MeetingNote>(const QString& transcript, const QString& vaultRoot)> structureAgain;
        int shutdownWaitMs = 2000; // how long the destructor waits for the job in flight
    };
    // What one pass may do in place of the environment's (the launch run's own lookup and note writer).
    struct Pass {
        std::optional<QString> vaultRoot; // the launch run's root, read once
        AlreadySaved alreadySaved;
        Finalize finalize;
        // A checkpoint dropped because its meeting heard nothing: nothing of it was lost.
        std::function<void(const QString& sessionID)> discardedEmpty;
    };

    struct Core;
    // The queue as a job or another thread may keep it: it outlives the queue object, and once that is gone a
    // job handed to it is destroyed without running.
    class Handle {
    public:
        void enqueue(std::function<void()> job) const;
        // On the calling thread, as `recoverCheckpoints`; call it from a queued job.
        void recoverCheckpoints(bool requireIdle, const Pass& pass) const;
        std::optional<MeetingCheckpoint> checkpointOf(const QString& sessionID) const;
        // Whether a checkpoint file (readable or not) or an audio spill of the session is kept.
        bool keepsFilesOf(const QString& sessionID) const;
        // Whether the session's audio spill is kept beside its checkpoint.
        bool keepsSpillOf(const QString& sessionID) const;
        // The queue object is gone or going: nothing more runs but the job in flight.
        bool shutDown() const;

    private:
        friend class MeetingRecoveryQueue;
        std::weak_ptr<Core> m_core;
    };

    explicit MeetingRecoveryQueue(Environment environment, QObject* parent = nullptr);
    ~MeetingRecoveryQueue() override;

    Handle handle() const;

    // One attempt of the vault session's resolution: nothing while a meeting is in progress, now or when the
    // attempt's turn comes.
    void attemptIfIdle();
    // Runs `job` after everything queued before it (the launch recovery runs its steps this way). A job dropped
    // at shutdown is destroyed without running.
    void enqueue(std::function<void()> job);
    // One pass over every recoverable checkpoint file, on the calling thread; call it from a queued job. With
    // `requireIdle` a meeting in progress ends the pass before any file is touched.
    void recoverCheckpoints(bool requireIdle);
    void recoverCheckpoints(bool requireIdle, const Pass& pass);
    // Blocks until the queue is empty.
    void waitForDone();

signals:
    // One attempt of `attemptIfIdle` ran (whatever it found); emitted from the queue's thread.
    void attemptFinished();

private:
    std::shared_ptr<Core> m_core;
};

} // namespace tollvane
