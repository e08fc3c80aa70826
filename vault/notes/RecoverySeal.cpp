#include "vault/notes/RecoverySeal.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"

namespace tollvane {

bool RecoverySeal::writePrivately(const QString& path, const QByteArray& bytes)
{
    const auto state = vaultcrypto::VaultCryptoSession::current();
    if (!state.isEncryptedVault())
        return AtomicFile::writePrivately(path, bytes).isOk();
    if (!state.key())
        return false;
    auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(bytes, *state.key());
    if (!sealed)
        return false;
    return vaultcrypto::VaultSealGate::write(
        state, [&] { return AtomicFile::writePrivately(path, sealed.value()).isOk(); });
}

std::optional<QByteArray> RecoverySeal::open(const QByteArray& bytes)
{
    return vaultcrypto::SealedSidecar::openBlob(bytes, vaultcrypto::VaultCryptoSession::current());
}

} // namespace tollvane
