#pragma once
#include "platform/paths/AppNoteFiles.h"
#include "vault/notes/NoteEditWrite.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/notepage/NotePageClock.h"

#include <QHash>
#include <QList>
#include <functional>
#include <optional>

namespace tollvane {

// The live draft's debounced save: every edit, title change or tag change restarts a 0.5 s wait, and the save
// runs once the user pauses. A save whose wait was cancelled (a newer edit, a note switch, the quit flush) never
// runs. Main thread.
class LiveDraftAutosave {
public:
    static constexpr int debounceMs = 500;
    struct Hooks {
        std::function<bool()> mayWrite; // the live-draft write decision answers write
        std::function<void()> clearRefusal;
        std::function<void()> promoteActiveTab; // a preview tab is kept once its note is edited
        std::function<void()> save; // the guarded background save of the live body
    };
    LiveDraftAutosave(NotePageClock& clock, Hooks hooks)
        : m_wait(clock, debounceMs)
        , m_hooks(std::move(hooks))
    {
    }

    void schedule();
    void cancel() { m_wait.cancel(); }
    bool pending() const { return m_wait.pending(); }
    int savesStarted() const { return m_saves; }

private:
    Debounce m_wait;
    Hooks m_hooks;
    int m_saves = 0;
};

// The refusal cards of the page: at most three, one per note and refusal, each gone 8 s after it appeared or
// when dismissed. Each card's expiry is its own: dismissing or dropping a card cancels its timer, so an old timer
// never removes a newer card of the same note and refusal. Main thread.
class AutoSaveNoticeList {
public:
    static constexpr int lifetimeMs = int(AutoSaveRefusalNotice::lifetimeSeconds * 1000);
    explicit AutoSaveNoticeList(NotePageClock& clock)
        : m_clock(clock)
    {
    }
    ~AutoSaveNoticeList();

    void present(const std::optional<AutoSaveRefusalNotice::Notice>& notice);
    void dismiss(const QString& id);
    // A save of the note succeeded: none of its refusals is true any more.
    void clearNote(const QString& noteTitle);
    const QList<AutoSaveRefusalNotice::Notice>& notices() const { return m_notices; }
    std::function<void()> onChange;

private:
    void set(QList<AutoSaveRefusalNotice::Notice> next);
    NotePageClock& m_clock;
    QList<AutoSaveRefusalNotice::Notice> m_notices;
    QHash<QString, NotePageClock::Token> m_expiry;
};

// Drafts whose save was refused, kept until a save of their note succeeds: in memory and in an owner-only file,
// written through `write`, which seals it when the vault is encrypted (and writes nothing when it cannot). Reopening
// the note brings the draft back, so a refused save on leaving a note loses nothing. Main thread.
class UnsavedDraftStore {
public:
    struct Draft {
        QString notePath;
        QString title;
        QStringList tags;
        QString body;
        NoteSaveResultPolicy::Refusal refusal = NoteSaveResultPolicy::Refusal::writeFailed;
        // The note's body on disk that the draft was made against: a retry saves against it, so an outside
        // change made since is still refused, never overwritten.
        std::optional<QString> baseBody;
        bool operator==(const Draft&) const = default;
    };
    using Transform = std::function<std::optional<QByteArray>(const QByteArray&)>;
    static constexpr const char* fileName = AppNoteFiles::unsavedDrafts;

    UnsavedDraftStore(QString dir, LiveDraftRecovery::Write write = {}, Transform open = {});
    // Reads the file, replacing what is held; false when it exists and cannot be read.
    bool load();
    void keep(const Draft& draft);
    void release(const QString& notePath);
    std::optional<Draft> find(const QString& notePath) const;
    const QList<Draft>& drafts() const { return m_drafts; }
    QString filePath() const;

    static QByteArray encode(const QList<Draft>& drafts);
    static std::optional<QList<Draft>> decode(const QByteArray& bytes);

private:
    void persist();
    QString m_dir;
    LiveDraftRecovery::Write m_write;
    Transform m_open;
    QList<Draft> m_drafts;
};

} // namespace tollvane
