#pragma once
#include "foundation/Result.h"
#include "vault/folders/FolderNameRule.h"
#include "vault/folders/NotebookPath.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class CustomNotebookStore;
class VaultBrowserModel;
class SidebarStateStore;

// The decisions of the "move to a new folder" sheet: the typed name against the top-level folders.
struct MoveNewFolderForm {
    static FolderCreateAndMove::Decision decision(const QString& name, const QStringList& topLevelFolders);
    // The refusal's text (none for an empty name), else the failure of the last submission, else none.
    static std::optional<QString> message(const QString& name, const QStringList& topLevelFolders, bool failed);
    static bool canSubmit(const QString& name, const QStringList& topLevelFolders);
};

// What a save attempt of a notebook sheet ended in: `attempted` false when it did nothing (a live refusal or an
// empty description); `error` the message that keeps the sheet open; otherwise it saved.
struct NotebookSaveOutcome {
    bool attempted = false;
    std::optional<QString> error;
    QString identity; // the new notebook's identity (new) or the notebook's identity after the save (edit)
    std::optional<std::pair<QString, QString>> renamed; // edit: old and new identity
    bool saved() const { return attempted && !error; }
};

// The new notebook sheet: a folder in the vault and a stored notebook with its description.
struct NewNotebookForm {
    std::optional<QString> vaultRoot;
    QStringList existingNames; // the stored notebooks' identities
    std::optional<QString> parent;
    QStringList diskSiblings; // loaded once when the sheet shows

    void loadDiskSiblings();
    QString title() const;
    std::optional<FolderNameRefusal> refusal(const QString& name) const;
    bool canSave(const QString& name, const QString& about) const;
    Result<QString, NotebookPathRejection> resolveIdentity(const QString& name) const;
    // The folder is made first: when it cannot be, the sheet stays open with the failure and nothing is stored.
    NotebookSaveOutcome save(const QString& name, const QString& about, CustomNotebookStore& store) const;
};

// The edit notebook sheet: rename (the folder moves on disk first) and description.
struct EditNotebookForm {
    std::optional<QString> vaultRoot;
    QString notebookName;
    QStringList storedNames; // every other stored notebook, fixed for the sheet's life
    QStringList diskSiblings;
    QString initialName;
    QString initialAbout;

    static EditNotebookForm load(
        const std::optional<QString>& vaultRoot, const QString& notebookName, const CustomNotebookStore& store);
    void loadDiskSiblings();
    std::optional<FolderNameRefusal> refusal(const QString& name) const;
    bool canSave(const QString& name, const QString& about) const;
    // Moves the folder (through a temporary name when only the letter case changes, undone when a step fails),
    // then renames the stored entry and those of its subfolders, and queues the ingest ledger's rewrite.
    NotebookSaveOutcome save(const QString& name, const QString& about, CustomNotebookStore& store,
        const vaultcrypto::VaultLockState& lockState) const;
};

// What a window carries from a renamed or moved folder to its new identity: the expanded folders (saved), the
// folder icons and the pins (committed to the model).
struct NotebookCarryOver {
    static void afterRename(VaultBrowserModel& model, SidebarStateStore& sidebar, const QString& from, const QString& to);
    // Folders that are gone leave the stored expansion and icons, and the pruned state is saved.
    static void pruneGone(VaultBrowserModel& model, SidebarStateStore& sidebar);
};

} // namespace tollvane
