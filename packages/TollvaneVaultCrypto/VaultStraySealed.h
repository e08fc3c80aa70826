#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {

// Sealed notes in a vault: strays have their plain twin beside them (nothing is lost by setting them aside),
// orphans do not. Hidden folders are never scanned, so earlier backups never count. Blocking file work on the
// caller's thread; no state.
struct VaultStraySealedScan {
    struct Result {
        QStringList strays; // sorted by path text
        QStringList orphans;
        bool operator==(const Result&) const = default;
    };
    // An unreadable vault scans as empty.
    static Result scan(const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // False for anything that is not a sealed note.
    static bool hasPlaintextTwin(const QString& path, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

// Moves sealed copies out of the notes into <root>/.tollvane/stray-encrypted-copies/<stamp>/<relative path>:
// only files inside the vault, sealed, whose plain twin still exists; never overwrites; a file that cannot move
// stays. Never deletes.
struct VaultStraySealedBackup {
    static constexpr char folderName[] = "stray-encrypted-copies";
    static QString backupRoot(const QString& vaultRoot, const QString& stamp);
    // "%04d%02d%02d-%02d%02d%02d" of the date in its own time zone (callers pass the local time): one recovery run
    // fills one folder.
    static QString stamp(const QDateTime& when);
    // The backup folder when at least one file moved.
    static std::optional<QString> move(const QStringList& strays, const QString& vaultRoot, const QString& stamp,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

} // namespace vaultcrypto
