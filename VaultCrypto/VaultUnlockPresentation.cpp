#include "VaultCrypto/VaultUnlockPresentation.h"
#include "VaultCrypto/VaultUnlockCopy.h"

namespace tollvane {

VaultUnlockPresentation::State VaultUnlockPresentation::state(
    Phase phase, const QString& password, const vaultcrypto::VaultUnlockFlow::Surface& surface)
{
    const bool attempting = phase == Phase::attempting;
    return {surface.offersPasswordField, surface.offersBiometricButton, surface.offersRecoveryPhrase, attempting,
        attempting || password.isEmpty(),
        attempting ? VaultUnlockCopy::unlockInProgress() : VaultUnlockCopy::unlockTitle(), errorText(phase)};
}

std::optional<QString> VaultUnlockPresentation::errorText(Phase phase)
{
    switch (phase) {
    case Phase::wrongPassword:
        return VaultUnlockCopy::wrongPassword();
    case Phase::malformedKeyFile:
        return VaultUnlockCopy::malformedKeyFile();
    case Phase::idle:
    case Phase::attempting:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tollvane
