#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/notes/NewNoteDraft.h"
#include "vault/notes/NewNoteDraftScheduler.h"
#include "vault/notes/NewNoteSaveCancelFlow.h"
#include "window/nav/WindowNav.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace tollvane {

// The new-note composer: what is typed, its draft on disk (written 0.5 s after the last change, one file per
// vault), and the save, cancel and retry road. Nothing reaches the vault before Save; nothing typed is lost
// unless the user cancels. Main thread; the save itself runs on the thread pool.
class NewNoteComposerSession : public QObject {
    Q_OBJECT
public:
    using Nav = ProjectLayout::NavKind;
    // The filing: the text (trimmed), the title as typed and the destination; the written note's path, or none.
    using SaveOperation
        = std::function<std::optional<QString>(const QString& text, const QString& title, const NewNoteDestination&)>;
    struct Hooks {
        std::function<void(const Nav& priorNav)> closeEditor; // close the composer tab, show the prior page
        std::function<void(const QString& path)> navigateToSavedNote; // the composer tab becomes the note's
        std::function<void()> reloadList;
        std::function<void(const QString& line)> log; // the application log by default
    };
    using Landed = NewNoteSaveRetryPolicy::Landed;

    explicit NewNoteComposerSession(QObject* parent = nullptr);
    ~NewNoteComposerSession() override;

    // The vault's filing: a chosen folder is written at once, "Tollvane decides" goes through the filing.
    static std::optional<QString> standardSave(
        const QString& text, const QString& title, const NewNoteDestination& destination);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void setSaveOperation(SaveOperation save) { m_save = std::move(save); }
    // The draft's folder; by default the one of the vault in use (AppNoteFiles), resolved at every opening.
    void setDraftDirectory(std::optional<QString> dir) { m_fixedDraftDir = std::move(dir); }
    void setLockState(std::function<vaultcrypto::VaultLockState()> state) { m_lockState = std::move(state); }

    // Shows the composer: restores the kept draft of this vault (a preset wins) and starts a new save generation.
    void open(const Nav& priorNav, const std::optional<NewNoteDestination>& presetDestination = std::nullopt,
        const std::optional<QString>& presetTitle = std::nullopt);

    // Edits of the watched fields; each restarts the draft timer (not while a save runs).
    void setText(const QString& text);
    void setTitle(const QString& title);
    void setDestination(const NewNoteDestination& destination);
    void setTags(const QStringList& tags);
    void setTagText(const QString& text);

    const QString& text() const { return m_text; }
    const QString& title() const { return m_title; }
    const NewNoteDestination& destination() const { return m_destination; }
    const QStringList& tags() const { return m_tags; }
    const QString& tagText() const { return m_tagText; }
    const QUuid& sessionID() const { return m_sessionID; }
    bool saving() const { return m_saving; }
    const std::optional<NewNoteSaveBanner>& banner() const { return m_banner; }
    const Landed& landed() const { return m_landed; }
    const Nav& priorNav() const { return m_priorNav; }
    NewNoteSaveCancelFlow::State saveCancelState() const { return m_flowState; }
    NewNoteDraftStore draftStore() const { return {m_draftDir}; }

    bool canSave() const;
    NewNoteDraft currentDraft() const;
    void save();
    void cancel();
    void retry();
    // Text left in the tag field becomes a tag (cleaned, no duplicate ignoring case).
    void commitPendingTag();

signals:
    void changed(); // any field, the saving state or the banner

private:
    NewNoteSaveCancelFlow makeFlow();
    void schedulePersist();
    void finishSave(const std::optional<QString>& url, const QUuid& sessionID, const QStringList& savedTags,
        int token, const NewNoteDraft& saved, const NewNoteDraftStore& store);
    // The end of a save that an opening left behind for a new note.
    void settleLeftSave(bool written, const NewNoteDraft& saved, const NewNoteDraftStore& store);
    void settleSaved(const QString& url, const NewNoteDraft& saved, const NewNoteDraft& latest, int token);
    void writeDraft(const NewNoteDraft& draft) const;
    vaultcrypto::VaultLockState lockState() const;
    void log(const QString& line) const;

    Hooks m_hooks;
    SaveOperation m_save;
    std::optional<QString> m_fixedDraftDir;
    std::function<vaultcrypto::VaultLockState()> m_lockState;
    QString m_draftDir;

    QString m_text;
    QString m_title;
    NewNoteDestination m_destination;
    QStringList m_tags;
    QString m_tagText;
    QUuid m_sessionID = QUuid::createUuid();
    bool m_saving = false;
    NewNoteDraft m_savingDraft; // what the current generation's save files
    NewNoteSaveCancelFlow::State m_flowState;
    std::optional<NewNoteSaveBanner> m_banner;
    Landed m_landed;
    Nav m_priorNav = Nav::of(Nav::Case::home);
    NewNoteDraftScheduler m_scheduler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tollvane
