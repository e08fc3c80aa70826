#pragma once
#include <utility>

namespace vaultcrypto {

class VaultLockState;

// Keeps a sealed write and a change of the session's key (a lock, an unlock, a reset) apart. A write sealed with a
// key runs only while the session has not dropped that key (locked, or holding another one), and a change waits for
// the writes under way and holds back those arriving meanwhile: a lock that comes during a write lands after it, and a
// write sealed before a lock but not yet begun is refused. Plain writes pass straight through. The session's mutex
// guards the counts (VaultCryptoSession.cpp); a change never waits for a write of its own thread, and a write nested
// in another of its thread never waits for a change. Any thread.
struct VaultSealGate {
    class Scope {
    public:
        explicit Scope(const VaultLockState& state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // False when `state` seals with a key the session no longer holds.
        bool admitted() const { return m_kind != Kind::refused; }

    private:
        enum class Kind { plain, nested, counted, refused };
        Kind m_kind = Kind::plain;
    };

    // Runs `body` under the gate; false, without running it, when the key was dropped.
    template<typename Body> static bool write(const VaultLockState& state, Body&& body)
    {
        const Scope scope(state);
        return scope.admitted() && std::forward<Body>(body)();
    }

    // The changes waiting for writes under way to end.
    static int waitingChangeCount();
};

} // namespace vaultcrypto
