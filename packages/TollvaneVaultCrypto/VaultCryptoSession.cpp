#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultRelock.h"

#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"

#include <condition_variable>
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
    // The seal gate.
    std::condition_variable gate;
    int sealedWrites = 0;
    int waitingChanges = 0;
};

Stored& stored()
{
    static Stored s;
    return s;
}

// This thread's depth of sealed writes under the gate.
thread_local int t_sealedWriteDepth = 0;

// Runs `change` on the stored fields once no other thread's sealed write is under way; writes arriving meanwhile
// wait for it.
template<typename Change> void changeBehindWrites(Stored& s, Change&& change)
{
    std::unique_lock lock(s.mutex);
    const int own = t_sealedWriteDepth > 0 ? 1 : 0;
    ++s.waitingChanges;
    s.gate.wait(lock, [&] { return s.sealedWrites - own < 1; });
    --s.waitingChanges;
    std::forward<Change>(change)();
    s.gate.notify_all();
}

bool holdsKeyOf(const VaultLockState& held, const VaultLockState& writing)
{
    switch (held.kind()) {
    case VaultLockState::Case::locked:
        return false;
    case VaultLockState::Case::unlocked:
        return *held.key() == *writing.key();
    case VaultLockState::Case::plaintext:
        // No key was ever held here (a tool, a test, a conversion): whoever sealed brought its own.
        return true;
    }
    return false;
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
    changeBehindWrites(s, [&] { s.state = state; });
}

void VaultCryptoSession::unlock(const SecureBytes& key, const std::optional<QString>& boundRoot)
{
    Stored& s = stored();
    changeBehindWrites(s, [&] {
        s.state = VaultLockState::unlocked(key);
        s.boundRoot = boundRoot;
    });
}

void VaultCryptoSession::relock()
{
    Stored& s = stored();
    changeBehindWrites(s, [&] { s.state = VaultLockState::locked(); });
}

void VaultCryptoSession::reset()
{
    Stored& s = stored();
    changeBehindWrites(s, [&] {
        s.state = VaultLockState::plaintext();
        s.boundRoot.reset();
        s.provider = nullptr;
        s.hasKeyFile = nullptr;
    });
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

VaultSealGate::Scope::Scope(const VaultLockState& state)
{
    if (!state.sealsWrites())
        return;
    Stored& s = stored();
    std::unique_lock lock(s.mutex);
    if (t_sealedWriteDepth > 0) {
        m_kind = holdsKeyOf(s.state, state) ? Kind::nested : Kind::refused;
        if (m_kind == Kind::nested)
            ++t_sealedWriteDepth;
        return;
    }
    s.gate.wait(lock, [&] { return s.waitingChanges == 0; });
    if (!holdsKeyOf(s.state, state)) {
        m_kind = Kind::refused;
        return;
    }
    m_kind = Kind::counted;
    ++s.sealedWrites;
    t_sealedWriteDepth = 1;
}

VaultSealGate::Scope::~Scope()
{
    switch (m_kind) {
    case Kind::plain:
    case Kind::refused:
        return;
    case Kind::nested:
        --t_sealedWriteDepth;
        return;
    case Kind::counted:
        break;
    }
    t_sealedWriteDepth = 0;
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    --s.sealedWrites;
    s.gate.notify_all();
}

int VaultSealGate::waitingChangeCount()
{
    Stored& s = stored();
    std::lock_guard lock(s.mutex);
    return s.waitingChanges;
}

} // namespace vaultcrypto
