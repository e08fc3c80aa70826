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

} // namespace tollvane
