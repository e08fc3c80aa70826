#pragma once
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderBrowserTree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// What a folder page shows above its notes: the subfolder rows, the inbox caption and the empty text. `folder` is
// the open folder page's identity, none on any other page. Pure.
namespace FolderPageContent {

QList<FolderCanvasRows::Row> rows(const std::optional<QString>& folder, const QStringList& libraryFolders,
    const QHash<QString, int>& folderNoteCounts, const QString& search);
// Only on the folder exactly "inbox" while it lists notes.
bool showsInboxCaption(const std::optional<QString>& folder, bool listsNotes);
QString inboxCaption();
QString emptyMessage(
    const std::optional<QString>& folder, const QString& search, const QList<CustomNotebook>& customNotebooks);

// What a text dropped on a subfolder row asks for. Only "note-id:" of a known note or "folder-id:" of a known
// folder (neither holding a ".." level, a folder never absolute) onto a known folder; never a folder into itself
// or below itself.
struct DropAction {
    enum class Kind { moveNote, reparentFolder, ignore };
    Kind kind = Kind::ignore;
    QString source;
    QString target;
    bool operator==(const DropAction&) const = default;
};
DropAction dropAction(const QString& text, const QString& target, const QSet<QString>& knownNotes,
    const QSet<QString>& knownFolders);

} // namespace FolderPageContent

} // namespace tollvane
