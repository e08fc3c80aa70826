#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vaultcrypto {

// Which state the session starts in for a vault root. A vault is encrypted when it has a key file or holds a
// sealed note anywhere in its tree (hidden folders aside), so deleting the key file never makes it plain.
struct VaultLaunchResolution {
    static VaultLockState resolve(const std::optional<QString>& vaultRoot, bool featureEnabled,
        const std::optional<tollvane::SecureBytes>& key,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // The tree walk alone: true at the first sealed note.
    static bool vaultIsEncrypted(
        const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

// Whether one of the first `limit` paths of a listing is a sealed note. Nothing past the `limit`-th path is asked
// of `next`, which yields the next path or none at the end of the listing.
struct VaultKeylessRootScan {
    static bool containsSealedNote(const std::function<std::optional<QString>()>& next, int limit);
    static bool containsSealedNote(const QStringList& paths, int limit)
    {
        qsizetype at = 0;
        return containsSealedNote(
            [&]() -> std::optional<QString> {
                if (at < paths.size())
                    return paths[at++];
                return std::nullopt;
            },
            limit);
    }
};

} // namespace vaultcrypto
