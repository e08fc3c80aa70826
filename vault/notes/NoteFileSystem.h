#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QString>
#include <QStringView>

namespace tollvane {

// The file service the vault writer hands to VaultFileIO. Its atomic replace writes a hidden temporary file named
// ".tollvane-save-<UUID>.tmp" beside the target, flushes it and renames it over the target, so a crash can only
// leave files that removeStaleTemporaryFiles() recognises by name. A target that is a symbolic link is written
// through to the file it names, as an editor would. Stateless; any thread.
class NoteFileSystem : public vaultcrypto::VaultFileSystem {
public:
    static const NoteFileSystem& shared();

    vaultcrypto::FileSystemResult<void> writeAtomically(const QString& path, QByteArrayView data) const override;

    enum class RenameOutcome { renamed, targetExists, unsupported, failed };
    // rename(2) that fails instead of replacing an existing target.
    static RenameOutcome renameNoReplace(const QString& from, const QString& to);

    // ".tollvane-<kind>-<UUID><extension>": the temporary names of the writer (kinds "save", "new", "attachment").
    static QString temporaryName(const QString& kind, const QString& extension);
    static bool isTemporaryName(QStringView name);
    // Removes the writer's temporary files under the vault root (hidden folders included, links not followed) that
    // were last modified at least `minimumAgeSeconds` ago; returns how many it removed. Launch calls it before any
    // write of the run, so whatever a killed run left behind is gone.
    static int removeStaleTemporaryFiles(const QString& vaultRoot, double minimumAgeSeconds = 0);
};

} // namespace tollvane
