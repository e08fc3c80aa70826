#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockAttempt.h"
#include "platform/crypto/SecureBytes.h"

#include <QString>

namespace tollvane {

// The password unlock: reads the vault's key file, unwraps the master key, and on success unlocks the session
// bound to that folder. Blocks for the whole key derivation: call it off the main thread. Logs nothing.
struct VaultUnlockService {
    static vaultcrypto::VaultUnlockAttempt::Outcome attemptUnlock(const SecureBytes& password, const QString& vaultRoot,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
};

} // namespace tollvane
