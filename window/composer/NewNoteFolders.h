#pragma once
#include "vault/browser/BrowserLibrary.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/notes/NewNoteDraft.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

class CustomNotebookStore;
class VaultBrowserModel;

// The composer's destination: the folder tree of its picker, the button's title, and folders created in place.
// Main thread.
class NewNoteFolders {
public:
    // The picker's rows over the vault's note folders (with their parents) and the user's notebooks.
    static QList<FolderBrowserTree::Node> tree(const QStringList& folders, const QStringList& notebookNames);
    QList<FolderBrowserTree::Node> tree(const VaultBrowserModel& lib);
    // "Tollvane decides", or the folder's display title.
    static QString buttonTitle(const NewNoteDestination& destination);

    struct Created {
        std::optional<QString> refusal; // the text the picker shows; the destination stays
        QString identity;
    };
    // Registers the folder as a notebook (no directory yet: the first note filed there makes it), then runs
    // `refresh` so the model lists it.
    static Created createInline(const std::optional<QString>& parent, const QString& name, CustomNotebookStore& store,
        const std::function<void()>& refresh);

private:
    LibraryGenerationCache m_cache;
};

} // namespace tollvane
