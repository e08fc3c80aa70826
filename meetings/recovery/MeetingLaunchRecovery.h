#pragma once
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recovery/MeetingRecoveryQueue.h"
#include "meetings/session/MeetingNoteWriting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

// The meeting side of one launch's recovery run, over the vault root read once at its start: the note writer the
// partial sweep and the checkpoint share (its outcome line, the notice of a note saved without a summary, the
// sessions it salvaged), the lookup that also counts a dictation's recovery note, and the steps after the sweep
// (the checkpoint, the pad drafts, the session marker). Everything that touches a checkpoint or writes a meeting
// note runs on the meeting recovery queue, so the launch and the vault session's attempts never overlap. Shared
// by the sweep's thread and the queue; the salvaged sessions are guarded by a mutex.
class MeetingLaunchRecovery : public std::enable_shared_from_this<MeetingLaunchRecovery> {
public:
    using Write = std::function<FinalizeResult(const QString& transcript, const QString& source,
        const QString& sessionID, const QString& vaultRoot, const std::optional<QString>& templateID)>;
    struct Environment {
        std::optional<QString> vaultRoot;
        Write write; // default: a recovery finalization (the chosen template, the user's provider)
        std::function<void(const QString& title, const QString& body)> warn; // default: Notifier::warn
        std::function<bool()> cleanupOff; // default: the cleanup switch, off
        std::function<void(const QString&)> log; // default: the application log
        std::function<QDateTime()> now; // default: the current time
        QString markerURL; // default: the session marker's own location
        QString partialsDir; // default: the partial store's own folder
    };

    MeetingLaunchRecovery(MeetingRecoveryQueue::Handle queue, Environment environment);

    // A note for a recovered meeting; true when one was written (the caller then drops what it came from).
    bool finalize(const QString& transcript, const QString& source, const QString& sessionID,
        const std::optional<QString>& templateID, bool quitDuringMeeting = true);
    // A meeting note of the session, or a dictation's recovery note of it; false without a vault.
    bool alreadySaved(const QString& sessionID) const;
    // The sweep's note writer for a meeting partial: waits for its turn on the queue, asks "already saved" again
    // there (an earlier pass may have made the note meanwhile), and takes the template of the session's checkpoint.
    // False when the queue shut down before its turn.
    bool finalizePartial(const QString& transcript, const QString& source, const QString& sessionID);
    // After the sweep, on the queue: the session marker of a meeting whose note is written, then the checkpoint,
    // then `scratchDrafts`, then the session marker again.
    void finish(std::function<void()> scratchDrafts);
    QStringList salvaged() const;

    // The marker step alone (the queue's last step of the run). The marker goes once its meeting has a note; a
    // marker of a meeting that left nothing to make a note from (no note, no checkpoint, no partial, no audio) says
    // so to the user, once, and goes, unless `noteOnly`.
    void settleMarker(bool noteOnly = false);

private:
    void log(const QString& line) const;
    bool partialKept(const QString& sessionID) const;

    MeetingRecoveryQueue::Handle m_queue;
    Environment m_environment;
    mutable std::mutex m_mutex;
    QStringList m_salvaged; // guarded by m_mutex
    QStringList m_heardNothing; // guarded by m_mutex
};

} // namespace tollvane
