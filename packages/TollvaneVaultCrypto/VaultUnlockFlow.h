#pragma once
#include <cstdint>

namespace vaultcrypto {

// A keychain status code, classified. On this system the Secret Service layer's typed errors are mapped onto the
// same numbers first (VaultMasterKeyStore::status).
struct VaultKeychainOutcome {
    enum class Case { unavailable, authenticationFailed, failure, success, itemMissing };
    Case kind;
    std::int32_t status = 0; // unavailable, authenticationFailed, failure
    bool operator==(const VaultKeychainOutcome&) const = default;

    static VaultKeychainOutcome classify(std::int32_t status);
};

// Which ways the unlock screen offers. No biometric unlock exists here: callers pass an environment of false flags.
struct VaultUnlockFlow {
    struct Environment {
        bool biometryEnrolled = false;
        bool biometricItemPresent = false;
        bool biometricStorageAvailable = false;
        bool operator==(const Environment&) const = default;
    };
    struct Surface {
        bool offersBiometricButton = false;
        bool offersPasswordField = true;
        bool offersRecoveryPhrase = true;
        bool operator==(const Surface&) const = default;
    };
    struct BiometricFallback {
        bool fallBackToPassword = true;
        bool keepOfferingBiometrics = false;
        bool discardStoredItem = false;
        bool operator==(const BiometricFallback&) const = default;
    };

    static Surface surface(const Environment& environment);
    static BiometricFallback afterBiometricFailure(const VaultKeychainOutcome& outcome);
};

} // namespace vaultcrypto
