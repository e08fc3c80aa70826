#include "VaultCrypto/VaultUnlockService.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"

namespace tollvane {

using vaultcrypto::VaultUnlockAttempt;

VaultUnlockAttempt::Outcome VaultUnlockService::attemptUnlock(
    const SecureBytes& password, const QString& vaultRoot, const vaultcrypto::VaultFileSystem& fileSystem)
{
    const auto blob = vaultcrypto::VaultKeyFile::read(vaultRoot, fileSystem);
    if (!blob)
        return VaultUnlockAttempt::Outcome::malformedKeyFile();
    // Opened under our own ceiling, not the production range, so a planted key file cannot demand gigabytes.
    auto outcome = VaultUnlockAttempt::password(*blob, password.view(), vaultcrypto::VaultKDFFloor::opening());
    if (outcome.kind == VaultUnlockAttempt::Outcome::Case::unlocked)
        vaultcrypto::VaultCryptoSession::unlock(outcome.key, vaultRoot);
    return outcome;
}

} // namespace tollvane
