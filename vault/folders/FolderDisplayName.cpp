#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NotebookPath.h"

namespace tollvane {

QString FolderDisplayName::title(const QString& identity)
{
    const QString last = NotebookPath::displayName(identity);
    const QString lower = last.toLower();
    struct Row {
        const char* name;
        const char* key;
        const char* english;
    };
    static constexpr Row rows[] = {
        {"dictations", "library.folder.dictations", "Dictations"},
        {"notes", "library.folder.notes", "Notes"},
        {"decisions", "library.folder.decisions", "Decisions"},
        {"meetings", "library.folder.meetings", "Meetings"},
        {"conversations", "library.folder.conversations", "Conversations"},
        {"inbox", "library.folder.inbox", "Inbox"},
        {"journal", "library.folder.journal", "Journal"},
        {"projects", "library.folder.projects", "Projects"},
    };
    for (const Row& row : rows)
        if (lower == QLatin1String(row.name))
            return libraryString(row.key, row.english);
    return last;
}

} // namespace tollvane
