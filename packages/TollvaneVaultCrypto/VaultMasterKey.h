#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/Argon2.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArrayView>
#include <variant>

namespace vaultcrypto {

// The vault's master key: derived from a 16-byte seed (the recovery phrase), wrapped under the user's password
// into the key file. Stateless; any thread.
struct VaultMasterKey {
    static constexpr qsizetype keyLength = 32;
    static constexpr qsizetype seedLength = 16;
    static QByteArrayView masterKeyInfo();

    struct Created {
        tollvane::SecureBytes seed;
        tollvane::SecureBytes key;
        bool operator==(const Created&) const = default;
    };

    struct Failure {
        enum class Case { invalidSeedLength, invalidKeyLength };
        Case code;
        qint64 value = 0; // the length offered
        bool operator==(const Failure&) const = default;
        static Failure invalidSeedLength(qint64 length) { return {Case::invalidSeedLength, length}; }
        static Failure invalidKeyLength(qint64 length) { return {Case::invalidKeyLength, length}; }
    };
    // Its own failures, and those of the envelope and Argon2 passed through unchanged.
    using Error = std::variant<Failure, VaultCryptoEnvelope::Failure, Argon2::Failure>;

    static Created create();
    static tollvane::Result<tollvane::SecureBytes, Failure> derive(const tollvane::SecureBytes& seed);
    // A key with no seed and so no recovery phrase.
    static tollvane::SecureBytes randomKey();
    static tollvane::Result<QByteArray, Error> wrap(const tollvane::SecureBytes& key, QByteArrayView password,
        QByteArrayView keyID, const VaultKDFParams& params, const VaultKDFFloor& floor);
    static tollvane::Result<tollvane::SecureBytes, Error> unwrap(
        QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor);
};

} // namespace vaultcrypto
