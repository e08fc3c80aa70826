#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockFlow.h"
#include "platform/keychain/Keychain.h"

#include <QString>
#include <cstdint>

namespace tollvane {

// The keychain item of the vault master key, a generic password under `service` and the caller's account (the
// only caller uses "vault"). Nothing writes or reads it; turning encryption off deletes it and ignores the outcome.
struct VaultMasterKeyStore {
    static QString service(); // "com.omberlyn.tollvane.vault-master-key"

    // Deletes the item and classifies the keychain's answer.
    static vaultcrypto::VaultKeychainOutcome remove(const QString& account, Keychain& keychain = Keychain::shared());
    // The status code a keychain answer stands for, in the numbers the outcome table reads: 0 deleted, −25300 no
    // item, −25308 locked (no unlock may be asked for), −128 refused, −25291 no keychain, −4 not implemented.
    static std::int32_t status(const Result<bool, KeychainError>& answer);
    static constexpr std::int32_t otherFailure = -26276; // anything else the store reports
};

} // namespace tollvane
