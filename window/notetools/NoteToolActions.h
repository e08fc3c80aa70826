#pragma once
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/FolderNameRule.h"
#include "window/mainmodel/LiveDraft.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteTabs.h"

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// What the note page's tools need of the window's live draft. `saveDraft` is the window's guarded save: it passes
// the body the draft was seeded from (or last saved), shows a refusal and keeps the text when the save fails.
struct NoteDraftPort {
    std::function<LiveDraftGate::WriteDecision()> writeDecision;
    std::function<void()> cancelPendingSave;
    std::function<void(std::function<void(NoteSaveResultPolicy::Presentation)>)> saveDraft;
    std::function<void()> dropDraft; // the draft's note went to the trash
    // A port over a model and a draft the caller owns (tests, pop-outs): the save passes `lastSeenBody` and
    // updates it after a write.
    static NoteDraftPort over(VaultBrowserModel& lib, LiveDraft& draft, QString& lastSeenBody,
        std::function<bool()> editable = [] { return true; });
};

// Moves, deletion, folder drops and status changes of the note page, acting on the window's model. Every action
// that changes where the note's file is first writes a dirty draft, and acts only once that write landed: a
// refused or failed save keeps the draft and the note where they are.
class NoteToolActions {
public:
    NoteToolActions(VaultBrowserModel& lib, NoteDraftPort port);

    enum class MoveOutcome { moved, notMoved, draftKept };
    // --- Move menu
    QStringList moveDestinations(const VaultDoc& doc) const;
    bool hasMoveMenu(const VaultDoc& doc) const;
    QStringList moveNewFolderTopLevel(const QStringList& destinations) const;
    void moveSelectedNote(const QString& folder, std::function<void(MoveOutcome)> done = {});
    // True when the note is being moved (the sheet closes); false keeps the sheet open.
    bool performCreateAndMove(const FolderCreateAndMove::Decision& decision,
        std::function<void(MoveOutcome)> done = {});

    // --- Delete
    enum class DeleteOutcome { trashed, notTrashed, draftKept, nothingSelected };
    struct DeleteResult {
        DeleteOutcome outcome = DeleteOutcome::nothingSelected;
        NoteTabs tabs;
        std::optional<QString> tabDrivenSelection; // set when the active tab showed the deleted note
        bool setTabDriven = false;
    };
    // The draft is dropped only after the file is in the trash; a failed trash move keeps note and draft.
    void deleteSelectedNote(const NoteTabs& tabs, std::function<void(const DeleteResult&)> done);

    // --- Drops of note and folder rows
    using Refusal = LibraryCopy::FolderMoveRefusalReason;
    // The dragged text of a row (none: refused).
    bool handleFolderRowDrop(const QMimeData* data, const QString& targetFolder,
        std::function<void(Refusal)> refused);
    bool handleRootDrop(const QMimeData* data, std::function<void(Refusal)> refused);
    void performFolderDrop(const QString& payload, const std::optional<QString>& destinationParent,
        std::function<void(Refusal)> refused, std::function<void()> done = {});
    void performRootDrop(const QString& payload, std::function<void(Refusal)> refused,
        std::function<void()> done = {});
    // Top-level names for the root drop: the library's folders and the custom notebooks, without "/".
    QStringList topLevelFolderNames() const;
    enum class RootDrop { ignore, refuseCollision, moveToTop };
    static RootDrop decideRootDrop(const QString& payload, const QStringList& existingTopLevel);

    // --- Status from the properties rail: a dirty draft of the same note is written first.
    void setNoteStatus(const QString& notePath, const std::optional<QString>& name, std::function<void(bool)> done = {});

    static Refusal refusalReason(VaultBrowserModel::FolderMoveRefusal refusal);

private:
    void afterDraftWritten(std::function<void(bool safe)> then);

    VaultBrowserModel& m_lib;
    NoteDraftPort m_port;
};

} // namespace tollvane
