#include "packages/TollvaneVaultCrypto/VaultWriteRootGuard.h"

#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

namespace vaultcrypto {

bool VaultWriteRootGuard::isUnder(const QString& target, const QString& root)
{
    const QStringList t = VaultFileSystem::components(target), r = VaultFileSystem::components(root);
    if (r.size() > t.size())
        return false;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r[i] != t[i])
            return false;
    }
    return true;
}

bool VaultWriteRootGuard::ownRootHasKeyFile(const QString& target, const VaultFileSystem& fileSystem)
{
    QString folder = VaultFileSystem::parentOf(VaultFileSystem::standardized(target));
    while (true) {
        if (VaultKeyFile::exists(folder, fileSystem))
            return true;
        const QString up = VaultFileSystem::parentOf(folder);
        if (up == folder)
            return false;
        folder = up;
    }
}

VaultWriteRootGuard::Decision VaultWriteRootGuard::decide(const std::optional<QString>& activeRoot,
    bool targetIsUnderActiveRoot, bool targetOwnRootHasKeyFile, const VaultLockState& state)
{
    if (state.kind() == VaultLockState::Case::unlocked || !activeRoot)
        return Decision::allow;
    if (targetOwnRootHasKeyFile && !targetIsUnderActiveRoot)
        return Decision::refuse;
    return Decision::allow;
}

} // namespace vaultcrypto
