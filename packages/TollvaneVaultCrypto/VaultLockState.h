#pragma once
#include "platform/crypto/SecureBytes.h"

#include <optional>

namespace vaultcrypto {

// Whether the vault's notes can be read and written, and whether they are sealed.
class VaultLockState {
public:
    enum class Case { unlocked, plaintext, locked };

    static VaultLockState plaintext() { return VaultLockState(Case::plaintext, {}); }
    static VaultLockState locked() { return VaultLockState(Case::locked, {}); }
    // The vault is encrypted and its 32-byte master key is held.
    static VaultLockState unlocked(tollvane::SecureBytes key) { return VaultLockState(Case::unlocked, std::move(key)); }

    Case kind() const { return m_case; }
    bool isEncryptedVault() const { return m_case != Case::plaintext; }
    bool sealsWrites() const { return m_case == Case::unlocked; }
    // The master key, or null when none is held.
    const tollvane::SecureBytes* key() const { return m_case == Case::unlocked ? &m_key : nullptr; }

    // Two unlocked states are equal when their keys are equal bytes.
    bool operator==(const VaultLockState& other) const
    {
        return m_case == other.m_case && (m_case != Case::unlocked || m_key == other.m_key);
    }

private:
    VaultLockState(Case c, tollvane::SecureBytes key)
        : m_case(c)
        , m_key(std::move(key))
    {
    }
    Case m_case;
    tollvane::SecureBytes m_key;
};

// Turns evidence about a vault into a state. An encrypted vault stays encrypted whatever the feature switch says.
struct VaultLockStateResolver {
    static VaultLockState resolve(
        bool featureEnabled, bool vaultIsEncrypted, const std::optional<tollvane::SecureBytes>& key);
};

} // namespace vaultcrypto
