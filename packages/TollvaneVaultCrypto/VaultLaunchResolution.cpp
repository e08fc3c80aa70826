#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"

#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

namespace vaultcrypto {

VaultLockState VaultLaunchResolution::resolve(const std::optional<QString>& vaultRoot, bool featureEnabled,
    const std::optional<tollvane::SecureBytes>& key, const VaultFileSystem& fileSystem)
{
    if (!vaultRoot)
        return VaultLockState::plaintext();
    // The key-file lookup first: an encrypted vault with its key file needs no walk.
    const bool encrypted = VaultKeyFile::exists(*vaultRoot, fileSystem) || vaultIsEncrypted(*vaultRoot, fileSystem);
    return VaultLockStateResolver::resolve(featureEnabled, encrypted, key);
}

bool VaultLaunchResolution::vaultIsEncrypted(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    bool found = false;
    fileSystem.walk(VaultFileSystem::standardized(vaultRoot), [&](const QString& path) {
        found = VaultNoteFile::isSealed(path);
        return !found;
    });
    return found;
}

bool VaultKeylessRootScan::containsSealedNote(const std::function<std::optional<QString>()>& next, int limit)
{
    for (int taken = 0; taken < limit; ++taken) {
        const std::optional<QString> path = next();
        if (!path)
            return false;
        if (VaultNoteFile::isSealed(*path))
            return true;
    }
    return false;
}

} // namespace vaultcrypto
