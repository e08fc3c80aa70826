#pragma once
#include <QByteArray>
#include <optional>
#include <sodium.h>

namespace tollvane::test {

// The phone's opening of a sealed vault key, written on libsodium alone as an oracle: HKDF-SHA256 (RFC 5869, no
// salt, one block) from its HMAC-SHA256, then AES-256-GCM over nonce, ciphertext and tag with the session id as
// associated data. None when it does not open or the processor lacks the AES instructions libsodium needs.
inline std::optional<QByteArray> sodiumOpenPairing(
    const QByteArray& sealed, const QByteArray& wrapKey, const QByteArray& sessionID)
{
    if (sodium_init() < 0 || !crypto_aead_aes256gcm_is_available() || sealed.size() < 28)
        return std::nullopt;
    unsigned char zeros[32] = {};
    unsigned char prk[32];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, zeros, sizeof zeros);
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(wrapKey.data()), wrapKey.size());
    crypto_auth_hmacsha256_final(&st, prk);
    const QByteArray info = "tollvane.pair.v1";
    unsigned char okm[32];
    crypto_auth_hmacsha256_init(&st, prk, sizeof prk);
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(info.data()), info.size());
    const unsigned char one = 1;
    crypto_auth_hmacsha256_update(&st, &one, 1);
    crypto_auth_hmacsha256_final(&st, okm);
    QByteArray plain(sealed.size() - 28, '\0');
    unsigned long long plainLength = 0;
    if (crypto_aead_aes256gcm_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
            reinterpret_cast<const unsigned char*>(sealed.data()) + 12, sealed.size() - 12,
            reinterpret_cast<const unsigned char*>(sessionID.data()), sessionID.size(),
            reinterpret_cast<const unsigned char*>(sealed.data()), okm)
        != 0)
        return std::nullopt;
    plain.resize(qsizetype(plainLength));
    return plain;
}

// The fingerprint both screens show, on libsodium's SHA-256.
inline QString sodiumPairingFingerprint(const QByteArray& masterKey)
{
    unsigned char digest[32];
    const QByteArray input = QByteArray("tollvane.pair.fingerprint.v1") + masterKey;
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(digest), 4).toHex().toUpper());
}

} // namespace tollvane::test
