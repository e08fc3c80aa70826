#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QString>
#include <QStringView>
#include <functional>

namespace tollvane {

// The file service the vault writer hands to VaultFileIO. Its atomic replace writes a hidden temporary file named
// ".tollvane-save-<UUID>.tmp" beside the target, flushes it, renames it over the target and syncs the folder, so a
// crash can only leave files that removeStaleTemporaryFiles() recognises by name, and a power cut after the write
// returned cannot take the rename back. A target that is a symbolic link is written through to the file it names,
// as an editor would. Stateless; any thread.
class NoteFileSystem : public vaultcrypto::VaultFileSystem {
public:
    static const NoteFileSystem& shared();
    // The same without the folder sync, for a temporary file that is renamed again at once: the sync after that
    // rename (syncFolder) holds for both.
    static const NoteFileSystem& forTemporaryFiles();
    // The same as shared(), with `unchangedOnDisk` asked once the new text is written beside the target and just
    // before it is renamed over it: false leaves the target as it is and fails with "ChangedOnDisk". The window left
    // to an outside writer is then the rename itself.
    explicit NoteFileSystem(std::function<bool()> unchangedOnDisk)
        : m_syncsFolder(true)
        , m_unchangedOnDisk(std::move(unchangedOnDisk))
    {
    }
    static constexpr const char* changedOnDiskError = AtomicFile::changedOnDiskError;

    vaultcrypto::FileSystemResult<void> writeAtomically(const QString& path, QByteArrayView data) const override;

    enum class RenameOutcome { renamed, targetExists, unsupported, failed };
    // rename(2) that fails instead of replacing an existing target.
    static RenameOutcome renameNoReplace(const QString& from, const QString& to);
    // fsync(2) of a folder, which makes the renames done in it durable. True when it succeeded, and on a file system
    // that cannot sync a folder; false after an input/output failure.
    static bool syncFolder(const QString& folder);

    // ".tollvane-<kind>-<UUID><extension>": the temporary names of the writer (kinds "save", "new", "attachment").
    static QString temporaryName(const QString& kind, const QString& extension);
    static bool isTemporaryName(QStringView name);
    // Removes the writer's temporary files under the vault root (hidden folders included, links not followed) that
    // were last modified at least `minimumAgeSeconds` ago; returns how many it removed. Launch calls it before any
    // write of the run, so whatever a killed run left behind is gone.
    static int removeStaleTemporaryFiles(const QString& vaultRoot, double minimumAgeSeconds = 0);

private:
    explicit NoteFileSystem(bool syncsFolder)
        : m_syncsFolder(syncsFolder)
    {
    }
    bool m_syncsFolder;
    std::function<bool()> m_unchangedOnDisk;
};

} // namespace tollvane
