#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The pure planner of the one-time move of the legacy folders "notes", "decisions" and "conversations" into
// "dictations". Nothing it plans deletes a note: a note is written into "dictations" before its source goes.
struct VaultTaxonomyMigration {
    struct LegacyFile {
        QString filename; // last path component
        QString raw; // the text, opened when sealed
        QString relativePath; // below the legacy folder, subfolders included
        bool operator==(const LegacyFile&) const = default;
    };
    struct LegacyFolderListing {
        QList<LegacyFile> mdFiles;
        bool hasNonMdStragglers = false;
        bool operator==(const LegacyFolderListing&) const = default;
        static LegacyFolderListing empty() { return {}; }
    };
    struct Listing {
        bool notesFolderExists = false;
        bool dictationsFolderExists = false;
        QSet<QString> dictationsExistingStems;
        LegacyFolderListing notesListing;
        std::optional<LegacyFolderListing> decisionsListing;
        std::optional<LegacyFolderListing> conversationsListing;
        // The texts of the "dictations" notes named like a legacy note (its stem, or its stem, a space and a
        // suffix that made it unique): a legacy note whose text is already there word for word was moved by a
        // run that stopped before removing its source.
        QHash<QString, QString> dictationsTextsByStem;
        bool operator==(const Listing&) const = default;
    };
    struct Operation {
        enum class Case { renameFolder, moveFile, deleteEmptyFolder };
        Case kind = Case::renameFolder;
        QString from; // renameFolder
        QString to; // renameFolder
        QString folderName; // moveFile, deleteEmptyFolder
        QString relativePath; // moveFile
        QString targetStem; // moveFile
        QString content; // moveFile
        bool operator==(const Operation&) const = default;

        static Operation renameFolder(QString from, QString to);
        static Operation moveFile(QString folderName, QString relativePath, QString targetStem, QString content);
        static Operation deleteEmptyFolder(QString folderName);
    };

    // The note text with its frontmatter type set for a folder (the vault writer's rule).
    using FrontmatterTyping = std::function<QString(const QString& raw, const QString& folder)>;

    static QList<Operation> plan(
        const Listing& listing, const QString& uniqueSuffix, const FrontmatterTyping& withFrontmatterType);
    // A stem no earlier note of the batch or of "dictations" has; taken stems are compared ignoring case, so a
    // case-insensitive volume never lets one note land on another.
    static QString dedupedAgainstBatch(const QString& stem, QSet<QString>& claimedKeys, const QString& uniqueSuffix);
    static QString stemOf(const QString& filename);
    // Whether a "dictations" stem may be a copy of the legacy stem a run made: the stem itself, or the stem,
    // a space and the suffix that made it unique.
    static bool mayBeMovedCopy(const QString& dictationsStem, const QString& legacyStem);
};

} // namespace tollvane
