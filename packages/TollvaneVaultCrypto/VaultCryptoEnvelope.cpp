#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoLabels.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/SecureRandom.h"

#include <QtEndian>
#include <cstring>

using tollvane::SecureBytes;

namespace vaultcrypto {

namespace {

using Failure = VaultCryptoEnvelope::Failure;

constexpr qsizetype kMaxKeyIDLength = 255;
constexpr int kArgonTagLength = 32;

SecureBytes fileKeyFromMasterKey(const SecureBytes& masterKey, QByteArrayView salt)
{
    return tollvane::Hkdf::sha256(
        masterKey.view(), salt, VaultCryptoEnvelope::contentInfo(), VaultCryptoEnvelope::keyLength);
}

std::optional<Failure> verdictFailure(const VaultKDFFloor& floor, const VaultKDFParams& params)
{
    switch (floor.admits(params)) {
    case VaultKDFVerdict::belowFloor:
        return Failure::kdfParametersBelowFloor(params);
    case VaultKDFVerdict::aboveCeiling:
        return Failure::kdfParametersAboveCeiling(params);
    case VaultKDFVerdict::ok:
        break;
    }
    return std::nullopt;
}

tollvane::Result<SecureBytes, Argon2::Failure> fileKeyFromPassword(
    QByteArrayView password, QByteArrayView salt, const VaultKDFParams& params)
{
    return Argon2::hash(password, salt, {}, {}, Argon2::Variant::argon2id,
        {params.memoryKiB, params.iterations, params.parallelism, kArgonTagLength});
}

template<typename Out> Out makeBuffer(qsizetype size)
{
    if constexpr (std::is_same_v<Out, QByteArray>)
        return QByteArray(size, Qt::Uninitialized);
    else
        return SecureBytes(size);
}

template<typename Out> char* bufferData(Out& out)
{
    if constexpr (std::is_same_v<Out, QByteArray>)
        return out.data();
    else
        return out.charData();
}

} // namespace

QByteArrayView VaultCryptoEnvelope::contentInfo()
{
    return VaultCryptoLabels::view(VaultCryptoLabels::contentInfo);
}

std::optional<VaultCryptoEnvelope::KeyDerivation> VaultCryptoEnvelope::keyDerivationFromRaw(std::uint8_t raw)
{
    if (raw > 1)
        return std::nullopt;
    return KeyDerivation(raw);
}

void VaultCryptoEnvelope::buildHeader(char* out, KeyDerivation keyDerivation, const VaultKDFParams& params,
    QByteArrayView salt, QByteArrayView nonce, QByteArrayView keyID, qint64 ciphertextLength)
{
    std::memcpy(out, magic, magicLength);
    qToBigEndian<std::uint16_t>(currentVersion, out + 4);
    out[6] = char(keyDerivation);
    out[7] = 0;
    qToBigEndian<std::uint32_t>(params.memoryKiB, out + 8);
    qToBigEndian<std::uint32_t>(params.iterations, out + 12);
    out[16] = char(params.parallelism);
    out[17] = char(salt.size());
    out[18] = char(nonce.size());
    out[19] = char(keyID.size());
    qToBigEndian<std::uint64_t>(std::uint64_t(ciphertextLength), out + 20);
    char* at = out + headerPrefixLength;
    std::memcpy(at, salt.data(), std::size_t(salt.size()));
    at += salt.size();
    std::memcpy(at, nonce.data(), std::size_t(nonce.size()));
    at += nonce.size();
    if (!keyID.isEmpty())
        std::memcpy(at, keyID.data(), std::size_t(keyID.size()));
}

std::uint32_t VaultCryptoEnvelope::readUInt32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<std::uint32_t>(bytes.data() + at);
}

std::uint64_t VaultCryptoEnvelope::readUInt64(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<std::uint64_t>(bytes.data() + at);
}

VaultCryptoEnvelope::Outcome<QByteArray> VaultCryptoEnvelope::sealWithFileKey(QByteArrayView plaintext,
    const SecureBytes& fileKey, KeyDerivation keyDerivation, const VaultKDFParams& params, const QByteArray& salt,
    QByteArrayView keyID)
{
    const QByteArray nonce = tollvane::SecureRandom::bytes(nonceLength);
    if (keyID.size() > kMaxKeyIDLength)
        return Outcome<QByteArray>::failure(Failure::malformedHeader());
    const qsizetype headerLength = headerPrefixLength + salt.size() + nonce.size() + keyID.size();
    const qint64 ciphertextLength = qint64(plaintext.size()) + tagLength;
    // One buffer at its final size: the header, then the cipher writes straight behind it.
    QByteArray out(headerLength + ciphertextLength, Qt::Uninitialized);
    buildHeader(out.data(), keyDerivation, params, salt, nonce, keyID, ciphertextLength);
    char* body = out.data() + headerLength;
    if (!tollvane::AesGcm::seal(
            fileKey, nonce, QByteArrayView(out.constData(), headerLength), plaintext, body, body + plaintext.size()))
        return Outcome<QByteArray>::failure(Failure::authenticationFailed());
    return Outcome<QByteArray>::ok(std::move(out));
}

VaultCryptoEnvelope::Outcome<QByteArray> VaultCryptoEnvelope::seal(
    QByteArrayView plaintext, const SecureBytes& masterKey, QByteArrayView keyID)
{
    if (masterKey.size() != keyLength)
        return Outcome<QByteArray>::failure(Failure::invalidKeyLength(masterKey.size()));
    const QByteArray salt = tollvane::SecureRandom::bytes(saltLength);
    const SecureBytes fileKey = fileKeyFromMasterKey(masterKey, salt);
    return sealWithFileKey(plaintext, fileKey, KeyDerivation::direct, VaultKDFParams::none(), salt, keyID);
}

VaultCryptoEnvelope::PasswordOutcome<QByteArray> VaultCryptoEnvelope::sealPasswordWrapped(QByteArrayView plaintext,
    QByteArrayView password, QByteArrayView keyID, const VaultKDFParams& params, const VaultKDFFloor& floor)
{
    using R = PasswordOutcome<QByteArray>;
    if (auto refused = verdictFailure(floor, params))
        return R::failure(*refused);
    const QByteArray salt = tollvane::SecureRandom::bytes(saltLength);
    auto fileKey = fileKeyFromPassword(password, salt, params);
    if (!fileKey)
        return R::failure(fileKey.error());
    auto sealed = sealWithFileKey(plaintext, fileKey.value(), KeyDerivation::argon2id, params, salt, keyID);
    if (!sealed)
        return R::failure(sealed.error());
    return R::ok(std::move(sealed).value());
}

VaultCryptoEnvelope::Outcome<VaultCryptoEnvelope::Metadata> VaultCryptoEnvelope::metadata(QByteArrayView envelope)
{
    using R = Outcome<Metadata>;
    if (envelope.size() < headerPrefixLength)
        return R::failure(Failure::truncated());
    if (std::memcmp(envelope.data(), magic, magicLength) != 0)
        return R::failure(Failure::badMagic());
    const auto version = qFromBigEndian<std::uint16_t>(envelope.data() + 4);
    if (version != currentVersion)
        return R::failure(Failure::unsupportedVersion(version));
    const auto derivationByte = std::uint8_t(envelope[6]);
    const auto derivation = keyDerivationFromRaw(derivationByte);
    if (!derivation)
        return R::failure(Failure::unsupportedKeyDerivation(derivationByte));
    if (envelope[7] != 0)
        return R::failure(Failure::malformedHeader());

    Metadata meta;
    meta.version = version;
    meta.keyDerivation = *derivation;
    meta.kdfParams = {readUInt32(envelope, 8), readUInt32(envelope, 12), std::uint8_t(envelope[16])};
    const qsizetype salt = std::uint8_t(envelope[17]);
    const qsizetype nonce = std::uint8_t(envelope[18]);
    const qsizetype keyID = std::uint8_t(envelope[19]);
    const auto ciphertextLength = qint64(readUInt64(envelope, 20));
    if (nonce != nonceLength || salt < minimumSaltLength || ciphertextLength < tagLength)
        return R::failure(Failure::malformedHeader());

    const qsizetype headerLength = headerPrefixLength + salt + nonceLength + keyID;
    if (envelope.size() < headerLength || qint64(envelope.size() - headerLength) != ciphertextLength)
        return R::failure(Failure::truncated());
    meta.salt = envelope.sliced(headerPrefixLength, salt).toByteArray();
    meta.nonce = envelope.sliced(headerPrefixLength + salt, nonceLength).toByteArray();
    meta.keyID = envelope.sliced(headerPrefixLength + salt + nonceLength, keyID).toByteArray();
    meta.ciphertextLength = ciphertextLength;
    meta.headerLength = headerLength;
    return R::ok(std::move(meta));
}

std::optional<VaultCryptoEnvelope::Failure> VaultCryptoEnvelope::openBody(
    QByteArrayView envelope, const Metadata& meta, const SecureBytes& key, char* plaintext)
{
    const QByteArrayView aad = envelope.first(meta.headerLength);
    const QByteArrayView body = envelope.sliced(meta.headerLength);
    if (body.size() < tagLength)
        return Failure::truncated();
    const QByteArrayView ciphertext = body.first(body.size() - tagLength);
    if (!tollvane::AesGcm::open(key, meta.nonce, aad, ciphertext, body.last(tagLength), plaintext))
        return Failure::authenticationFailed();
    return std::nullopt;
}

VaultCryptoEnvelope::Outcome<QByteArray> VaultCryptoEnvelope::open(
    QByteArrayView envelope, const SecureBytes& masterKey)
{
    using R = Outcome<QByteArray>;
    if (masterKey.size() != keyLength)
        return R::failure(Failure::invalidKeyLength(masterKey.size()));
    auto meta = metadata(envelope);
    if (!meta)
        return R::failure(meta.error());
    if (meta.value().keyDerivation != KeyDerivation::direct)
        return R::failure(Failure::keyDerivationMismatch());
    const SecureBytes fileKey = fileKeyFromMasterKey(masterKey, meta.value().salt);
    QByteArray plaintext(qsizetype(meta.value().ciphertextLength - tagLength), Qt::Uninitialized);
    if (auto failed = openBody(envelope, meta.value(), fileKey, plaintext.data()))
        return R::failure(*failed);
    return R::ok(std::move(plaintext));
}

template<typename Out>
VaultCryptoEnvelope::PasswordOutcome<Out> VaultCryptoEnvelope::openPasswordWrappedAs(
    QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor)
{
    using R = PasswordOutcome<Out>;
    auto meta = metadata(envelope);
    if (!meta)
        return R::failure(meta.error());
    if (meta.value().keyDerivation != KeyDerivation::argon2id)
        return R::failure(Failure::keyDerivationMismatch());
    if (auto refused = verdictFailure(floor, meta.value().kdfParams))
        return R::failure(*refused);
    auto fileKey = fileKeyFromPassword(password, meta.value().salt, meta.value().kdfParams);
    if (!fileKey)
        return R::failure(fileKey.error());
    Out plaintext = makeBuffer<Out>(qsizetype(meta.value().ciphertextLength - tagLength));
    if (auto failed = openBody(envelope, meta.value(), fileKey.value(), bufferData(plaintext)))
        return R::failure(*failed);
    return R::ok(std::move(plaintext));
}

VaultCryptoEnvelope::PasswordOutcome<QByteArray> VaultCryptoEnvelope::openPasswordWrapped(
    QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor)
{
    return openPasswordWrappedAs<QByteArray>(envelope, password, floor);
}

VaultCryptoEnvelope::PasswordOutcome<SecureBytes> VaultCryptoEnvelope::openPasswordWrappedSecret(
    QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor)
{
    return openPasswordWrappedAs<SecureBytes>(envelope, password, floor);
}

} // namespace vaultcrypto
