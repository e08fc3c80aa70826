#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"

#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vaultcrypto {

namespace {

struct BarrierState {
    std::mutex mutex;
    std::condition_variable condition;
    std::optional<std::thread::id> ceremonyOwner;
    int ceremonyDepth = 0;
    int writersInFlight = 0;
    int held = 0;
    QStringList ceremonyRoots; // standardized; never removed
};

BarrierState& barrier()
{
    static BarrierState s;
    return s;
}

// This thread's writer depth.
thread_local int t_writerDepth = 0;

bool ownsCeremony(const BarrierState& s)
{
    return s.ceremonyOwner && *s.ceremonyOwner == std::this_thread::get_id();
}

bool isPrefix(const QStringList& prefix, const QStringList& whole)
{
    if (prefix.size() > whole.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != whole[i])
            return false;
    }
    return true;
}

} // namespace

VaultCeremonyBarrier::CeremonyScope::CeremonyScope()
{
    BarrierState& s = barrier();
    std::unique_lock lock(s.mutex);
    if (ownsCeremony(s)) {
        ++s.ceremonyDepth;
        return;
    }
    s.condition.wait(lock, [&] { return !s.ceremonyOwner; });
    s.ceremonyOwner = std::this_thread::get_id();
    s.ceremonyDepth = 1;
    // New writers block from here; wait for those under way, except a write of this very thread.
    const int own = t_writerDepth > 0 ? 1 : 0;
    s.condition.wait(lock, [&] { return s.writersInFlight - own < 1; });
}

VaultCeremonyBarrier::CeremonyScope::~CeremonyScope()
{
    BarrierState& s = barrier();
    std::lock_guard lock(s.mutex);
    if (--s.ceremonyDepth == 0) {
        s.ceremonyOwner.reset();
        s.condition.notify_all();
    }
}

VaultCeremonyBarrier::WriterScope::WriterScope()
{
    m_previousDepth = t_writerDepth;
    if (m_previousDepth >= 1) {
        m_kind = Kind::nested;
        t_writerDepth = m_previousDepth + 1;
        return;
    }
    BarrierState& s = barrier();
    std::unique_lock lock(s.mutex);
    if (ownsCeremony(s)) {
        m_kind = Kind::ownCeremony;
        return;
    }
    if (s.ceremonyOwner) {
        ++s.held;
        s.condition.wait(lock, [&] { return !s.ceremonyOwner; });
        --s.held;
        m_waited = true;
    }
    ++s.writersInFlight;
    lock.unlock();
    t_writerDepth = 1;
}

VaultCeremonyBarrier::WriterScope::~WriterScope()
{
    switch (m_kind) {
    case Kind::nested:
        t_writerDepth = m_previousDepth;
        return;
    case Kind::ownCeremony:
        return;
    case Kind::counted:
        break;
    }
    t_writerDepth = 0;
    BarrierState& s = barrier();
    std::lock_guard lock(s.mutex);
    // Every finished write wakes the waiters, not only the last: a ceremony started inside a write of its own
    // thread waits for the count to fall to one, not zero.
    --s.writersInFlight;
    s.condition.notify_all();
}

void VaultCeremonyBarrier::registerRoot(const QString& root)
{
    const QString clean = VaultFileSystem::standardized(root);
    BarrierState& s = barrier();
    std::lock_guard lock(s.mutex);
    if (!s.ceremonyRoots.contains(clean))
        s.ceremonyRoots << clean;
}

bool VaultCeremonyBarrier::explicitStateIsStale(
    const VaultLockState& state, const QString& target, const VaultFileSystem& fileSystem)
{
    QStringList roots;
    {
        BarrierState& s = barrier();
        std::lock_guard lock(s.mutex);
        if (!ownsCeremony(s))
            roots = s.ceremonyRoots;
    }
    const QStringList targetParts = VaultFileSystem::components(target);
    std::optional<QString> deepest;
    qsizetype deepestLength = -1;
    for (const QString& root : roots) {
        const QStringList parts = VaultFileSystem::components(root);
        if (isPrefix(parts, targetParts) && parts.size() > deepestLength) {
            deepest = root;
            deepestLength = parts.size();
        }
    }
    if (!deepest)
        return false;
    return isStale(state.isEncryptedVault(), VaultKeyFile::exists(*deepest, fileSystem));
}

int VaultCeremonyBarrier::heldWriterCount()
{
    BarrierState& s = barrier();
    std::lock_guard lock(s.mutex);
    return s.held;
}

bool VaultCeremonyBarrier::isCeremonyActive()
{
    BarrierState& s = barrier();
    std::lock_guard lock(s.mutex);
    return s.ceremonyOwner.has_value();
}

} // namespace vaultcrypto
