#pragma once
#include "meetings/scratch/MeetingScratchDraft.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace tollvane {

// What becomes of a draft no running meeting owns (the application quit or crashed during a meeting, or the
// merge failed): merged into its session's meeting note, saved as a recovery note in "inbox", dropped when it
// holds nothing but the template's headings, or kept for the next try. The draft goes only once its text is safe
// in the vault or worthless. Blocking file work on the caller's thread; no state.
struct MeetingScratchRecovery {
    enum class Action { discard, mergeIntoSessionNote, writeRecoveryNote, keep };
    struct Outcome {
        QString sessionID;
        Action action = Action::keep;
        bool draftCleared = false;
        bool operator==(const Outcome&) const = default;
    };
    using Log = std::function<void(const QString&)>;

    static Outcome recover(const MeetingScratchDraft& draft, const MeetingScratchDraftStore& store,
        const std::optional<QString>& vaultRoot, const QDateTime& now, const Log& log);
    static Action decide(const QString& scratchText, bool sessionNoteExists, bool vaultConfigured);
    // "Recovered meeting notes " and the time as six digits.
    static QString recoveryTitle(const QDateTime& now);

private:
    static bool mergeIntoNote(const QString& notePath, const QString& scratchText);
    static std::optional<QString> writeRecoveryNote(
        const QString& scratchText, const QString& sessionID, const QString& vaultRoot, const QDateTime& now);
};

// Every recovery of orphaned drafts, the launch's and each new session's, runs on this one worker queue, so no
// draft is handled by two sweeps at once (two recovery notes, or racing rewrites of one meeting note). Each sweep
// reads the drafts when its turn comes, so a draft an earlier sweep cleared is not handled again, and it never
// touches the draft of the session that began last. Owned by the application.
class MeetingScratchRecoveryQueue : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<QString>()> vaultRoot; // default: none
        std::function<vaultcrypto::VaultLockState()> lockState; // default: the vault session's current state
        std::function<QDateTime()> now; // default: the current time
        MeetingScratchRecovery::Log log; // default: the application log
    };

    MeetingScratchRecoveryQueue(MeetingScratchDraftStore store, Hooks hooks, QObject* parent = nullptr);
    ~MeetingScratchRecoveryQueue() override;

    // The application's queue, while it lives; null before and after. Main thread.
    static MeetingScratchRecoveryQueue* shared();
    static void setShared(MeetingScratchRecoveryQueue* queue);

    // The launch: every stored draft (but that of a session begun meanwhile).
    void sweepAll();
    // A session begins: every draft of another session.
    void sweepOthers(const QString& beginningSessionID);
    // Blocks until every queued sweep has run.
    void waitForIdle();

signals:
    // One sweep's results, on the queue's owner thread.
    void swept(const QList<tollvane::MeetingScratchRecovery::Outcome>& outcomes);

private:
    void enqueue();

    MeetingScratchDraftStore m_store;
    Hooks m_hooks;
    QMutex m_mutex;
    std::optional<QString> m_activeSession; // guarded by m_mutex
    QThreadPool m_queue;
};

} // namespace tollvane
