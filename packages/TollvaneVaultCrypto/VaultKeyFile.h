#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vaultcrypto {

// The vault's key file, <root>/.tollvane/vault-master-key.enc: one password-wrapped envelope holding the master
// key. Written through a temporary file and swapped in, so a crash leaves the old key file or the new one; both
// files are the owner's alone (0600) from their first byte.
struct VaultKeyFile {
    static constexpr char directoryName[] = ".tollvane";
    static constexpr char fileName[] = "vault-master-key.enc";
    static constexpr char writingExtension[] = "writing";

    // The key file's path.
    static QString url(const QString& vaultRoot);
    static bool exists(const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // None when missing or unreadable.
    static std::optional<QByteArray> read(
        const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static FileSystemResult<void> write(QByteArrayView wrappedBlob, const QString& vaultRoot,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // A missing key file is no error.
    static FileSystemResult<void> remove(
        const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

} // namespace vaultcrypto
