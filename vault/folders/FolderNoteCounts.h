#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QString>

namespace tollvane {

// Notes per folder for the sidebar and folder pages. Pure.
struct FolderNoteCounts {
    // Lower-cased folder identity to the notes directly in it; dictated notes count only inside "dictations".
    static QHash<QString, int> compute(const VaultDocs& docs);
    // The notes that are not dictations.
    static int allNotesCount(const VaultDocs& docs);
    // The notes directly in the folder, dictations included.
    static int totalCount(const QString& folder, const VaultDocs& docs);
    // Whether an identity's first component is "dictations" ignoring case.
    static bool isDictationFolder(const QString& identity);
};

// The folders a note can be moved to.
struct MoveDestinations {
    static const QStringList& standardFolders(); // dictations, meetings, journal
    static QStringList list(
        const QString& currentFolder, const QStringList& customs, const std::optional<QString>& phoneNotesFolder);
};

// Where the menu commands "New Folder" and "New Subfolder" create a folder.
struct MenuFolderCreateTarget {
    struct Selection {
        enum class Case { folder, note, none };
        Case kind = Case::none;
        std::optional<QString> folder; // folder: the shown folder; note: the note's folder, none at the root
        bool operator==(const Selection&) const = default;
    };
    struct Target {
        enum class Case { inside, unavailable, topLevel };
        enum class Reason { atDepthLimit, nothingSelected };
        Case kind = Case::topLevel;
        QString folder;
        Reason reason = Reason::nothingSelected;
        bool operator==(const Target&) const = default;
    };
    static Selection resolve(const std::optional<QString>& navFolder, const std::optional<QString>& selectedNoteFolder);
    static Target decideNewSubfolder(const Selection& selection, int maxDepth);
};

} // namespace tollvane
