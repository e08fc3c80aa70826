#include "packages/TollvaneVaultCrypto/VaultUnlockAttempt.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

namespace vaultcrypto {

VaultUnlockAttempt::Outcome VaultUnlockAttempt::password(
    QByteArrayView blob, QByteArrayView password, const VaultKDFFloor& floor)
{
    auto opened = VaultCryptoEnvelope::openPasswordWrappedSecret(blob, password, floor);
    if (opened) {
        if (opened.value().size() == VaultMasterKey::keyLength)
            return Outcome::unlocked(std::move(opened).value());
        return Outcome::malformedKeyFile();
    }
    const auto* failure = std::get_if<VaultCryptoEnvelope::Failure>(&opened.error());
    if (failure && failure->code == VaultCryptoEnvelope::Failure::Case::authenticationFailed)
        return Outcome::wrongPassword();
    return Outcome::malformedKeyFile();
}

VaultUnlockAttempt::Outcome VaultUnlockAttempt::resolve(
    const std::optional<QByteArray>& blob, QByteArrayView password, const VaultKDFFloor& floor)
{
    if (!blob)
        return Outcome::malformedKeyFile();
    return VaultUnlockAttempt::password(*blob, password, floor);
}

} // namespace vaultcrypto
