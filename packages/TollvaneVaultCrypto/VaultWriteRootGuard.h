#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QString>
#include <optional>

namespace vaultcrypto {

class VaultLockState;

// Keeps a write that names no lock state from landing in the clear inside an encrypted vault that is not the one
// in use.
struct VaultWriteRootGuard {
    enum class Decision { allow, refuse };

    // Whether the target lies in the root's tree (the root itself included), by whole path components.
    static bool isUnder(const QString& target, const QString& root);
    // Whether a folder above the target, up to the file-system root, holds a vault key file.
    static bool ownRootHasKeyFile(
        const QString& target, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static Decision decide(const std::optional<QString>& activeRoot, bool targetIsUnderActiveRoot,
        bool targetOwnRootHasKeyFile, const VaultLockState& state);
};

} // namespace vaultcrypto
