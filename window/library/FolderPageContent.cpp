#include "window/library/FolderPageContent.h"

#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"

namespace tollvane::FolderPageContent {

namespace {

bool searching(const QString& search)
{
    return !search.trimmed().isEmpty();
}

bool hasParentLevel(const QString& identity)
{
    const QStringList levels = identity.split(u'/');
    return levels.contains(QStringLiteral("..")) || levels.contains(QStringLiteral("."));
}

} // namespace

QList<FolderCanvasRows::Row> rows(const std::optional<QString>& folder, const QStringList& libraryFolders,
    const QHash<QString, int>& folderNoteCounts, const QString& search)
{
    if (!folder)
        return {};
    // One count per folder: two spellings of one folder in the library would count its notes twice.
    QHash<QString, int> counts;
    QSet<QString> seen;
    for (const QString& identity : libraryFolders)
        if (!seen.contains(identity.toLower())) {
            seen.insert(identity.toLower());
            counts.insert(identity, folderNoteCounts.value(identity.toLower(), 0));
        }
    return FolderCanvasRows::compute(*folder, libraryFolders, counts, searching(search));
}

bool showsInboxCaption(const std::optional<QString>& folder, bool listsNotes)
{
    return folder && *folder == QLatin1String("inbox") && listsNotes;
}

QString inboxCaption()
{
    return LibraryCopy::text("library.empty.folder_inbox", "Notes that could not be filed automatically land here.");
}

QString emptyMessage(
    const std::optional<QString>& folder, const QString& search, const QList<CustomNotebook>& customNotebooks)
{
    const QString fallback = LibraryCopy::text("library.empty.folder_default", "No notes here yet.");
    if (!folder)
        return fallback;
    if (searching(search))
        return LibraryCopy::text("library.empty.folder_no_matches", "No matches here.");
    if (auto pitch = LibraryCopy::folderEmptyPitch(*folder))
        return *pitch;
    for (const CustomNotebook& notebook : customNotebooks)
        if (notebook.name.compare(*folder, Qt::CaseInsensitive) == 0) {
            if (!notebook.about.isEmpty())
                return notebook.about;
            break;
        }
    return fallback;
}

DropAction dropAction(const QString& text, const QString& target, const QSet<QString>& knownNotes,
    const QSet<QString>& knownFolders)
{
    const FolderRowDropPayload payload = FolderRowDropPayload::parse(text);
    if (payload.kind == FolderRowDropPayload::Case::unrecognized || hasParentLevel(payload.value)
        || hasParentLevel(target) || target.startsWith(u'/'))
        return {};
    if (payload.kind == FolderRowDropPayload::Case::folder && payload.value.startsWith(u'/'))
        return {};
    const WindowDrop::RowAction action = WindowDrop::onNotebookRow(text, target, knownNotes, knownFolders);
    switch (action.kind) {
    case WindowDrop::RowAction::Kind::moveNote:
        return {DropAction::Kind::moveNote, action.source, action.target};
    case WindowDrop::RowAction::Kind::reparentFolder:
        return {DropAction::Kind::reparentFolder, action.source, action.target};
    case WindowDrop::RowAction::Kind::ignore:
        break;
    }
    return {};
}

} // namespace tollvane::FolderPageContent
