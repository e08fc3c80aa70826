#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultRelock.h"

#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <mutex>

using tollvane::SecureBytes;

namespace vaultcrypto {

namespace {

struct Stored {
    std::mutex mutex;
    VaultLockState state = VaultLockState::plaintext();
    std::optional<QString> boundRoot;
    VaultCryptoSession::ActiveRootProvider provider;
    VaultCryptoSession::RootHasKeyFile hasKeyFile;
};

Stored& stored()
{
    static Stored s;
    return s;
}

} // namespace

VaultLockState VaultLockStateResolver::resolve(
    bool featureEnabled, bool vaultIsEncrypted, const std::optional<SecureBytes>& key)
{
    Q_UNUSED(featureEnabled);
    if (!vaultIsEncrypted)
        return VaultLockState::plaintext();
    if (key && key->size() == 32)
        return VaultLockState::unlocked(*key);
    return VaultLockState::locked();
}

bool VaultCryptoSession::sameRoot(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return VaultRootChangePlan::sameRoot(a, b);
}

VaultLockState VaultCryptoSession::current()
{
    Stored& s = stored();
    std::unique_lock lock(s.mutex);
    VaultLockState state = s.state;
    const std::optional<QString> bound = s.boundRoot;
    const ActiveRootProvider provider = s.provider;
    const RootHasKeyFile hasKeyFile = s.hasKeyFile;
    lock.unlock();

    if (!provider || !state.key())
        return state;
    const std::optional<QString> active = provider();
    if (sameRoot(bound, active))
        return state;
    // The key belongs to another vault: report the active root's own situation, and keep the key held.
    if (!active)
        return VaultLockState::plaintext();
    if (hasKeyFile)
        return hasKeyFile(*active) ? VaultLockState::locked() : VaultLockState::plaintext();
    return VaultLockState::plaintext();
}

void VaultCryptoSession::setCurrent(const VaultLockState& state)
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.state = state;
}

void VaultCryptoSession::unlock(const SecureBytes& key, const std::optional<QString>& boundRoot)
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.state = VaultLockState::unlocked(key);
    s.boundRoot = boundRoot;
}

void VaultCryptoSession::relock()
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.state = VaultLockState::locked();
}

void VaultCryptoSession::reset()
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.state = VaultLockState::plaintext();
    s.boundRoot.reset();
    s.provider = nullptr;
    s.hasKeyFile = nullptr;
}

VaultCryptoSession::ActiveRootProvider VaultCryptoSession::activeRootProvider()
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    return s.provider;
}

void VaultCryptoSession::setActiveRootProvider(ActiveRootProvider provider)
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.provider = std::move(provider);
}

VaultCryptoSession::RootHasKeyFile VaultCryptoSession::activeRootHasKeyFile()
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    return s.hasKeyFile;
}

void VaultCryptoSession::setActiveRootHasKeyFile(RootHasKeyFile hook)
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    s.hasKeyFile = std::move(hook);
}

} // namespace vaultcrypto
