#include "vault/notes/RecoverySeal.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

namespace tollvane {

std::optional<QByteArray> RecoverySeal::seal(const QByteArray& bytes)
{
    const auto state = vaultcrypto::VaultCryptoSession::current();
    if (!state.isEncryptedVault())
        return bytes;
    if (!state.key())
        return std::nullopt;
    auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(bytes, *state.key());
    if (!sealed)
        return std::nullopt;
    return sealed.value();
}

std::optional<QByteArray> RecoverySeal::open(const QByteArray& bytes)
{
    return vaultcrypto::SealedSidecar::openBlob(bytes, vaultcrypto::VaultCryptoSession::current());
}

} // namespace tollvane
