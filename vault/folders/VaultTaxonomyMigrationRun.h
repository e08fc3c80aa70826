#pragma once
#include "vault/folders/LegacyFolderStragglers.h"
#include "vault/folders/VaultTaxonomyMigration.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultFileSystem;
}

namespace tollvane {

// Reads the vault, plans the taxonomy migration, carries it out in order and reports. The first failing step
// stops the run; what was done stays, and the next run plans again from what is on disk. Synchronous in the
// calling task (a background one); touches only the file system and the own-write ledger.
struct VaultTaxonomyMigrationRun {
    struct Report {
        int operationCount = 0;
        bool changedVault = false;
        bool completed = false;
        QStringList blockedFolders; // among "notes", "decisions", "conversations", in that order
        bool operator==(const Report&) const = default;
    };

    // What the run needs of the vault writer.
    struct Writer {
        VaultTaxonomyMigration::FrontmatterTyping withFrontmatterType;
        // Moves a file or folder to the user's trash; true when it is there.
        std::function<bool(const QString& path)> trash;
    };

    static Report run(const QString& root, const QString& uniqueSuffix, const Writer& writer);
    // The same over another file-system service (tests make one step fail with it).
    static Report run(const QString& root, const QString& uniqueSuffix, const Writer& writer,
        const vaultcrypto::VaultFileSystem& fileSystem);

    // Every item below the folder, hidden ones included; none when no folder is there.
    static std::optional<QList<LegacyFolderStragglers::Entry>> walk(const QString& folder);
};

} // namespace tollvane
