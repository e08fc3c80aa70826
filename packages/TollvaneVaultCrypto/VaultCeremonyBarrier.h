#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

namespace vaultcrypto {

class VaultLockState;

// Keeps note writes and whole-vault conversions (ceremonies) apart within the process. A ceremony waits for the
// writes under way, and writers arriving during one wait for it and are told so. Ownership is by thread: a
// ceremony body runs synchronously on the thread that entered it, and writes on that thread pass straight in.
// One condition lock guards the owner, the depth, both counters and the root list; each thread keeps its own
// writer depth. Bodies never run under the lock, and the bookkeeping is undone when a body throws.
class VaultCeremonyBarrier {
public:
    template<typename Body> static auto ceremony(Body&& body) -> decltype(body())
    {
        CeremonyScope scope;
        return std::forward<Body>(body)();
    }

    // The root is registered before the ceremony waits for another one to end.
    template<typename Body> static auto ceremony(const std::optional<QString>& root, Body&& body) -> decltype(body())
    {
        if (root)
            registerRoot(*root);
        return ceremony(std::forward<Body>(body));
    }

    // The body receives `waited`: true when a ceremony of another thread ran as the writer arrived.
    template<typename Body> static auto writer(Body&& body) -> decltype(body(false))
    {
        WriterScope scope;
        return std::forward<Body>(body)(scope.waited());
    }

    // A derived file (an index beside the notes) written from `state`: skipped, false, where a ceremony ran as it
    // arrived or `state` no longer matches the vault on disk, so a job that began before encryption was turned on
    // never leaves plain text in the sealed vault; the rebuild after the ceremony writes it again. A sealed one runs
    // under the seal gate: skipped once the vault locked, and a lock arriving meanwhile waits for it.
    template<typename Body> static bool sidecarWriter(const VaultLockState& state, const QString& target, Body&& body)
    {
        return writer([&](bool waited) {
            return !waited && !explicitStateIsStale(state, target) && VaultSealGate::write(state, body);
        });
    }

    // Whether a state captured earlier disagrees with what the vault under `target` now holds on disk: judged
    // against the deepest root that has had a ceremony in this process. Never stale on the ceremony's own thread.
    static bool explicitStateIsStale(const VaultLockState& state, const QString& target,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static bool isStale(bool explicitIsEncrypted, bool rootIsEncryptedOnDisk)
    {
        return explicitIsEncrypted != rootIsEncryptedOnDisk;
    }
    static int heldWriterCount();
    static bool isCeremonyActive();

private:
    class CeremonyScope {
    public:
        CeremonyScope();
        ~CeremonyScope();
        CeremonyScope(const CeremonyScope&) = delete;
        CeremonyScope& operator=(const CeremonyScope&) = delete;
    };

    class WriterScope {
    public:
        WriterScope();
        ~WriterScope();
        WriterScope(const WriterScope&) = delete;
        WriterScope& operator=(const WriterScope&) = delete;
        bool waited() const { return m_waited; }

    private:
        enum class Kind { nested, ownCeremony, counted };
        Kind m_kind = Kind::counted;
        int m_previousDepth = 0;
        bool m_waited = false;
    };

    static void registerRoot(const QString& root);
};

} // namespace vaultcrypto
