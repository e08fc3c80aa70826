#pragma once
#include <QHash>
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/OpenNoteDrafts.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/notepage/LiveDraftAutosave.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class NotePageClock;
class VaultBrowserModel;

// The main window's live draft and everything that saves it: the draft, the note body last seen on disk, the
// debounced autosave, the store of drafts whose save was refused, the refusal notices and the recovery record the
// termination flush leaves for the next launch. No widgets: the window shows what the signals say and forwards
// the editor's edits here. Every save compares the disk with the body last seen there, so an outside change is
// refused, never overwritten. Main thread.
class NoteDraftSession : public QObject {
    Q_OBJECT
public:
    enum class SaveKind { autosave, leaving };
    using SaveDone = std::function<void(NoteSaveResultPolicy::Presentation)>;

    // `vaultRoot` is asked at each save and flush (the vault folder can change while the window is open).
    NoteDraftSession(VaultBrowserModel& lib, NotePageClock& clock, QString recoveryDir,
        std::function<std::optional<QString>()> vaultRoot, QObject* parent = nullptr);
    ~NoteDraftSession() override;

    // The live-draft folder under the application-support folder.
    static QString defaultRecoveryDir();

    LiveDraft& draft() { return m_draft; }
    const LiveDraft& draft() const { return m_draft; }
    const QString& lastSeenBody() const { return m_lastSeenBody; }
    void setLastSeenBody(const QString& body) { m_lastSeenBody = body; }

    // The selected note as the gate sees it, and whether the main window may edit it (not popped out).
    std::optional<LiveDraftGate::Note> selectedNote() const;
    bool mainWindowEditable() const;
    LiveDraftGate::WriteDecision writeDecision() const;

    // Seeds the draft from the selected note's loaded body, once (a pending restore or a kept refused draft comes
    // back in its place). `retry`: a refused draft came back with its refusal, and its save is to be tried again.
    struct Seeding {
        bool seeded = false;
        bool retry = false;
    };
    Seeding seed();
    // Drops the draft for a new selection: nothing pending, nothing refused.
    void reset();
    // The editor's text changed; false when the draft is not seeded (the edit is not the draft's).
    bool edited(const QString& text);
    void setEditTitle(const QString& title);
    void setEditTags(const QStringList& tags);
    // Takes a new text for the draft without an edit (draftReplaced tells the editor).
    void replace(const QString& text);
    // The model loaded a new body of the selected note: a clean draft follows the file; a popped-out note's draft
    // mirrors every body read-only (true when it did).
    bool bodyChanged();

    // The guarded save of the draft now, with the notices and kept drafts its outcome asks for.
    void save(SaveKind kind, SaveDone done = {});
    // Leaving the note (a selection elsewhere, a pop-out, a move): the pending autosave is cancelled and the draft
    // saved at once; nothing when the gate refuses.
    bool flushLeaving(SaveDone done = {});
    // The synchronous save at quit; a refused draft is kept in the recovery record, sealed in an encrypted vault.
    void flushOnTerminate();
    // A synchronous write of the draft before the note's file changes under it (its page icon).
    void flushBeforeFileChange(const QString& notePath);
    void cancelPendingSave() { m_autosave->cancel(); }
    bool savePending() const { return m_autosave->pending(); }
    void scheduleSave() { m_autosave->schedule(); }
    // A machine-made write of the open note: the typing is written first, `write` lands on top of it and its text
    // becomes the draft's own. False, with nothing run, when `path` is not the note open here for editing.
    bool writeThrough(const QString& path, const OpenNoteDrafts::Write& write);
    // A checkbox of `path` was toggled outside the editor; true when the draft must be seeded again from the model.
    bool reconcileAfterCheckboxToggle(const QString& path, const QString& toggledLine);

    std::optional<NoteSaveResultPolicy::Refusal> saveRefusal() const { return m_saveRefusal; }
    AutoSaveNoticeList& notices() { return *m_notices; }
    const AutoSaveNoticeList& notices() const { return *m_notices; }
    const UnsavedDraftStore& unsaved() const { return *m_unsaved; }

    // The recovery record a previous run left: taken at start (kept on disk until the user decides), restored
    // into the note's draft or discarded.
    const std::optional<LiveDraftRecovery::Record>& offeredRecovery() const { return m_offeredRecovery; }
    bool takeOfferedRecovery();
    // The record to open; its text comes back as the draft once the note is loaded.
    std::optional<LiveDraftRecovery::Record> restoreRecovery();
    void discardRecovery();

signals:
    // The draft's text changed other than by an edit: the editor shows `text`.
    void draftReplaced(const QString& text);
    // A save is about to start from the autosave (the footer counts the words it saves).
    void autosaveStarting(const QString& text);
    // An edit planned a save of the draft (a preview tab is kept once its note is edited).
    void savePlanned();

private:
    // The draft's text from a stored body: a meeting note's notes, its transcript tail set apart.
    void seedText(const QString& body);
    // The body a write made now must find on disk: a save still on its way, or written with its answer not yet
    // back, is waited for and its text taken as seen.
    QString lastSeenForWriteNow(const QString& notePath);
    // The draft kept beside the note after a conflict: the copy made for this very text when one was made (a save
    // or flush racing another refusal of the same draft), else a new one.
    std::optional<QString> keepBesideOnce(
        const QString& body, const QString& title, const QStringList& tags, const QString& destination);
    void noteKept(const QString& destination, const QString& body, const std::optional<QString>& keptAs);
    bool keptAlready(const QString& destination, const QString& body) const;
    // A write made at once (the quit, a file change), the draft kept beside the note when it was changed outside.
    LiveDraftFlush::Result writeNowOrKeep(
        const QString& body, const std::optional<QString>& destination, const QString& seen);

    VaultBrowserModel& m_lib;
    QString m_recoveryDir;
    std::function<std::optional<QString>()> m_vaultRoot;
    LiveDraft m_draft;
    QString m_lastSeenBody; // the note's text when the draft was seeded or last saved
    QStringList m_savesInFlight; // bodies of saves whose answers have not come back
    int m_writesNow = 0; // writes made at once, past the saves in flight: their late answers change nothing
    struct KeptDraft {
        QString body;
        QString path;
    };
    QHash<QString, KeptDraft> m_kept; // by note: the last draft kept beside it after a conflict
    std::unique_ptr<LiveDraftAutosave> m_autosave;
    std::unique_ptr<AutoSaveNoticeList> m_notices;
    std::unique_ptr<UnsavedDraftStore> m_unsaved;
    std::optional<NoteSaveResultPolicy::Refusal> m_saveRefusal;
    std::optional<LiveDraftRecovery::Record> m_offeredRecovery;
    std::optional<LiveDraftRecovery::Record> m_pendingRestore;
    int m_openDraftToken = 0;
};

} // namespace tollvane
