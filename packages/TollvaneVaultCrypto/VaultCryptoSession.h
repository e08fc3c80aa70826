#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QString>
#include <functional>
#include <optional>

namespace vaultcrypto {

// The one process-wide lock state, and the vault root the held key was unlocked for (the bound root). The key is
// handed out only while the root in use is the bound root; for another root, `current` reports that root's own
// situation. One mutex guards the stored state, the bound root and the hooks; the hooks are called without it,
// since they may touch the disk. Any thread.
struct VaultCryptoSession {
    // The vault root now in use (the application returns the folder chosen in its settings).
    using ActiveRootProvider = std::function<std::optional<QString>()>;
    // Whether a root has a key file (the application installs VaultKeyFile::exists).
    using RootHasKeyFile = std::function<bool(const QString& root)>;

    static VaultLockState current();
    // Replaces the stored state; the bound root stays.
    static void setCurrent(const VaultLockState& state);
    static void unlock(const tollvane::SecureBytes& key, const std::optional<QString>& boundRoot);
    static void relock();
    // Back to plain, no bound root and no hooks.
    static void reset();

    static ActiveRootProvider activeRootProvider();
    static void setActiveRootProvider(ActiveRootProvider provider);
    static RootHasKeyFile activeRootHasKeyFile();
    static void setActiveRootHasKeyFile(RootHasKeyFile hook);

    // Both absent, or both present with equal standardized paths.
    static bool sameRoot(const std::optional<QString>& a, const std::optional<QString>& b);
};

} // namespace vaultcrypto
