#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoLabels.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/SecureRandom.h"

using tollvane::SecureBytes;

namespace vaultcrypto {

namespace {

VaultMasterKey::Error passedThrough(const VaultCryptoEnvelope::PasswordFailure& failure)
{
    return std::visit([](const auto& f) -> VaultMasterKey::Error { return f; }, failure);
}

} // namespace

QByteArrayView VaultMasterKey::masterKeyInfo()
{
    return VaultCryptoLabels::view(VaultCryptoLabels::masterKeyInfo);
}

tollvane::Result<SecureBytes, VaultMasterKey::Failure> VaultMasterKey::derive(const SecureBytes& seed)
{
    using R = tollvane::Result<SecureBytes, Failure>;
    if (seed.size() != seedLength)
        return R::failure(Failure::invalidSeedLength(seed.size()));
    return R::ok(tollvane::Hkdf::sha256(seed.view(), masterKeyInfo(), keyLength));
}

VaultMasterKey::Created VaultMasterKey::create()
{
    SecureBytes seed = tollvane::SecureRandom::secretBytes(seedLength);
    SecureBytes key = derive(seed).value();
    return {std::move(seed), std::move(key)};
}

SecureBytes VaultMasterKey::randomKey()
{
    return tollvane::SecureRandom::secretBytes(keyLength);
}

tollvane::Result<QByteArray, VaultMasterKey::Error> VaultMasterKey::wrap(const SecureBytes& key,
    QByteArrayView password, QByteArrayView keyID, const VaultKDFParams& params, const VaultKDFFloor& floor)
{
    using R = tollvane::Result<QByteArray, Error>;
    if (key.size() != keyLength)
        return R::failure(Failure::invalidKeyLength(key.size()));
    auto sealed = VaultCryptoEnvelope::sealPasswordWrapped(key.view(), password, keyID, params, floor);
    if (!sealed)
        return R::failure(passedThrough(sealed.error()));
    return R::ok(std::move(sealed).value());
}

tollvane::Result<SecureBytes, VaultMasterKey::Error> VaultMasterKey::unwrap(
    QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor)
{
    using R = tollvane::Result<SecureBytes, Error>;
    auto opened = VaultCryptoEnvelope::openPasswordWrappedSecret(envelope, password, floor);
    if (!opened)
        return R::failure(passedThrough(opened.error()));
    if (opened.value().size() != keyLength)
        return R::failure(Failure::invalidKeyLength(opened.value().size()));
    return R::ok(std::move(opened).value());
}

} // namespace vaultcrypto
