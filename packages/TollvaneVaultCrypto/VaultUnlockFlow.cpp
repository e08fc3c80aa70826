#include "packages/TollvaneVaultCrypto/VaultUnlockFlow.h"

namespace vaultcrypto {

VaultKeychainOutcome VaultKeychainOutcome::classify(std::int32_t status)
{
    switch (status) {
    case 0:
        return {Case::success, 0};
    case -25300: // item not found
        return {Case::itemMissing, 0};
    case -25293: // authentication failed
    case -25308: // user interaction not allowed
    case -128: // user cancelled
        return {Case::authenticationFailed, status};
    case -34018: // missing entitlement
    case -25291: // keychain not available
    case -4: // function not implemented
        return {Case::unavailable, status};
    default:
        return {Case::failure, status};
    }
}

VaultUnlockFlow::Surface VaultUnlockFlow::surface(const Environment& e)
{
    return {e.biometryEnrolled && e.biometricItemPresent && e.biometricStorageAvailable, true, true};
}

VaultUnlockFlow::BiometricFallback VaultUnlockFlow::afterBiometricFailure(const VaultKeychainOutcome& outcome)
{
    switch (outcome.kind) {
    case VaultKeychainOutcome::Case::unavailable:
    case VaultKeychainOutcome::Case::itemMissing:
        return {true, false, false};
    case VaultKeychainOutcome::Case::authenticationFailed:
        if (outcome.status == -25308)
            return {true, false, true};
        return {true, true, false};
    case VaultKeychainOutcome::Case::failure:
        return {true, false, true};
    case VaultKeychainOutcome::Case::success:
        return {true, true, false};
    }
    return {};
}

} // namespace vaultcrypto
