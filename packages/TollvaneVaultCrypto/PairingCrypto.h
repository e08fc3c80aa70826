#pragma once
#include "foundation/Result.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vaultcrypto {

// Seals the vault's master key for the trip to the phone: AES-256-GCM under a key HKDF-SHA256 derives from the
// one-time wrap key, with the session id as associated data so a ciphertext cannot be replayed under another
// session. The fingerprint is what both screens show. Pure; any thread.
struct PairingCrypto {
    static constexpr qsizetype wrapKeyLength = 32;
    static constexpr qsizetype derivedKeyLength = 32;
    static constexpr qsizetype masterKeyLength = 32;
    static constexpr qsizetype sealedLength = 12 + 32 + 16;

    struct Failure {
        enum class Case { invalidWrapKeyLength, invalidMasterKeyLength, authenticationFailed };
        Case code = Case::authenticationFailed;
        qsizetype count = 0;
        bool operator==(const Failure&) const = default;
        static Failure wrapKeyLength(qsizetype n) { return {Case::invalidWrapKeyLength, n}; }
        static Failure masterKeyLength(qsizetype n) { return {Case::invalidMasterKeyLength, n}; }
        static Failure authentication() { return {Case::authenticationFailed, 0}; }
    };

    // The combined form: 12-byte nonce, ciphertext, 16-byte tag.
    static tollvane::Result<QByteArray, Failure> seal(
        const tollvane::SecureBytes& masterKey, QByteArrayView wrapKey, QByteArrayView sessionID);
    static tollvane::Result<tollvane::SecureBytes, Failure> open(
        QByteArrayView sealed, QByteArrayView wrapKey, QByteArrayView sessionID);
    // Eight upper-case hexadecimal characters of SHA-256 over the fingerprint label and the key.
    static QString fingerprint(const tollvane::SecureBytes& masterKey);
};

} // namespace vaultcrypto
