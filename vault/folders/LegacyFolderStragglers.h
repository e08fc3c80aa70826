#pragma once
#include "vault/folders/VaultTaxonomyMigration.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// What the migration finds inside a legacy folder: notes to move, items to pass over, and stragglers that keep
// the folder in place. Pure.
struct LegacyFolderStragglers {
    struct Entry {
        QString relativePath;
        bool isDirectory = false;
        std::optional<QString> raw; // a note the walk could read
        bool operator==(const Entry&) const = default;
    };
    enum class Classification { ignored, note, directory, unrecognized };

    static const QSet<QString>& junkFilenames(); // "Icon\r"
    static Classification classify(const QString& relativePath, bool isDirectory);
    static VaultTaxonomyMigration::LegacyFolderListing listing(const QList<Entry>& entries);
    static QStringList blockingPaths(const QList<Entry>& entries);
};

struct LegacyFolderStragglersCopy {
    struct Notice {
        QString title;
        QString body;
        bool operator==(const Notice&) const = default;
    };
    static Notice blockedNotice(const QStringList& folders);
    static QString list(const QStringList& folders);
};

} // namespace tollvane
