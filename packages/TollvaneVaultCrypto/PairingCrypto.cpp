#include "packages/TollvaneVaultCrypto/PairingCrypto.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoLabels.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/Sha256.h"

namespace vaultcrypto {

using tollvane::Result;
using tollvane::SecureBytes;

namespace {

SecureBytes pairingAesKey(QByteArrayView wrapKey)
{
    return tollvane::Hkdf::sha256(
        wrapKey, VaultCryptoLabels::view(VaultCryptoLabels::pairingInfo), PairingCrypto::derivedKeyLength);
}

} // namespace

Result<QByteArray, PairingCrypto::Failure> PairingCrypto::seal(
    const SecureBytes& masterKey, QByteArrayView wrapKey, QByteArrayView sessionID)
{
    using Out = Result<QByteArray, Failure>;
    if (wrapKey.size() != wrapKeyLength)
        return Out::failure(Failure::wrapKeyLength(wrapKey.size()));
    if (masterKey.size() != masterKeyLength)
        return Out::failure(Failure::masterKeyLength(masterKey.size()));
    std::optional<QByteArray> sealed = tollvane::AesGcm::sealCombined(pairingAesKey(wrapKey), masterKey.view(), sessionID);
    if (!sealed)
        return Out::failure(Failure::authentication());
    return Out::ok(std::move(*sealed));
}

Result<SecureBytes, PairingCrypto::Failure> PairingCrypto::open(
    QByteArrayView sealed, QByteArrayView wrapKey, QByteArrayView sessionID)
{
    using Out = Result<SecureBytes, Failure>;
    if (wrapKey.size() != wrapKeyLength)
        return Out::failure(Failure::wrapKeyLength(wrapKey.size()));
    std::optional<SecureBytes> key = tollvane::AesGcm::openCombined(pairingAesKey(wrapKey), sealed, sessionID);
    if (!key)
        return Out::failure(Failure::authentication());
    if (key->size() != masterKeyLength)
        return Out::failure(Failure::masterKeyLength(key->size()));
    return Out::ok(std::move(*key));
}

QString PairingCrypto::fingerprint(const SecureBytes& masterKey)
{
    const QByteArray digest = tollvane::Sha256::hash(
        {VaultCryptoLabels::view(VaultCryptoLabels::pairingFingerprintLabel), masterKey.view()});
    return QString::fromLatin1(digest.left(4).toHex().toUpper());
}

} // namespace vaultcrypto
