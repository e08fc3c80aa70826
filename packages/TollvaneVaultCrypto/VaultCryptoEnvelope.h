#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/Argon2.h"
#include "packages/TollvaneVaultCrypto/VaultKDF.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <variant>

namespace vaultcrypto {

// The sealed-file envelope, a wire format shared with the user's phone (all integers big-endian):
//   "QUON" | version u16 | key derivation u8 | 0 | memoryKiB u32 | iterations u32 | parallelism u8 |
//   salt length S u8 | nonce length u8 | key-ID length K u8 | ciphertext length C u64 | salt | nonce | key ID |
//   ciphertext and 16-byte tag
// The whole header is the AES-GCM associated data. Stateless, touches no file, any thread.
struct VaultCryptoEnvelope {
    static constexpr char magic[] = "QUON";
    static constexpr qsizetype magicLength = 4;
    static constexpr std::uint16_t currentVersion = 1;
    static constexpr qsizetype headerPrefixLength = 28;
    static constexpr qsizetype nonceLength = 12;
    static constexpr qsizetype saltLength = 16;
    static constexpr qsizetype tagLength = 16;
    static constexpr qsizetype keyLength = 32;
    static constexpr qsizetype minimumSaltLength = 8;
    // Bytes a direct envelope written here adds to its plaintext.
    static constexpr qsizetype directOverhead = headerPrefixLength + saltLength + nonceLength + tagLength;

    static QByteArrayView contentInfo();

    enum class KeyDerivation : std::uint8_t { direct = 0, argon2id = 1 };
    static std::optional<KeyDerivation> keyDerivationFromRaw(std::uint8_t raw);

    struct Metadata {
        std::uint16_t version = 0;
        KeyDerivation keyDerivation = KeyDerivation::direct;
        VaultKDFParams kdfParams;
        QByteArray salt;
        QByteArray nonce;
        QByteArray keyID;
        qint64 ciphertextLength = 0; // ciphertext plus tag
        qint64 headerLength = 0;
        bool operator==(const Metadata&) const = default;
    };

    struct Failure {
        enum class Case {
            unsupportedVersion, // value: the version read
            unsupportedKeyDerivation, // value: the byte read
            invalidKeyLength, // value: the length offered
            kdfParametersBelowFloor, // params
            kdfParametersAboveCeiling, // params
            truncated,
            badMagic,
            keyDerivationMismatch,
            malformedHeader,
            authenticationFailed,
        };
        Case code;
        qint64 value = 0;
        VaultKDFParams params;
        bool operator==(const Failure&) const = default;

        static Failure unsupportedVersion(std::uint16_t v) { return {Case::unsupportedVersion, v, {}}; }
        static Failure unsupportedKeyDerivation(std::uint8_t b) { return {Case::unsupportedKeyDerivation, b, {}}; }
        static Failure invalidKeyLength(qint64 length) { return {Case::invalidKeyLength, length, {}}; }
        static Failure kdfParametersBelowFloor(VaultKDFParams p) { return {Case::kdfParametersBelowFloor, 0, p}; }
        static Failure kdfParametersAboveCeiling(VaultKDFParams p) { return {Case::kdfParametersAboveCeiling, 0, p}; }
        static Failure truncated() { return {Case::truncated, 0, {}}; }
        static Failure badMagic() { return {Case::badMagic, 0, {}}; }
        static Failure keyDerivationMismatch() { return {Case::keyDerivationMismatch, 0, {}}; }
        static Failure malformedHeader() { return {Case::malformedHeader, 0, {}}; }
        static Failure authenticationFailed() { return {Case::authenticationFailed, 0, {}}; }
    };
    // The password operations pass Argon2's failures through unchanged.
    using PasswordFailure = std::variant<Failure, Argon2::Failure>;

    template<typename T> using Outcome = tollvane::Result<T, Failure>;
    template<typename T> using PasswordOutcome = tollvane::Result<T, PasswordFailure>;

    static Outcome<QByteArray> seal(
        QByteArrayView plaintext, const tollvane::SecureBytes& masterKey, QByteArrayView keyID = {});
    static Outcome<QByteArray> open(QByteArrayView envelope, const tollvane::SecureBytes& masterKey);

    static PasswordOutcome<QByteArray> sealPasswordWrapped(QByteArrayView plaintext, QByteArrayView password,
        QByteArrayView keyID, const VaultKDFParams& params, const VaultKDFFloor& floor);
    static PasswordOutcome<QByteArray> openPasswordWrapped(
        QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor);
    // The same, with the plaintext kept in wiping memory: for envelopes that hold a key.
    static PasswordOutcome<tollvane::SecureBytes> openPasswordWrappedSecret(
        QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor);

    // Parses and checks the header without a key.
    static Outcome<Metadata> metadata(QByteArrayView envelope);

private:
    static void buildHeader(char* out, KeyDerivation keyDerivation, const VaultKDFParams& params, QByteArrayView salt,
        QByteArrayView nonce, QByteArrayView keyID, qint64 ciphertextLength);
    static std::uint32_t readUInt32(QByteArrayView bytes, qsizetype at);
    static std::uint64_t readUInt64(QByteArrayView bytes, qsizetype at);
    static std::optional<Failure> openBody(
        QByteArrayView envelope, const Metadata& meta, const tollvane::SecureBytes& key, char* plaintext);
    static Outcome<QByteArray> sealWithFileKey(QByteArrayView plaintext, const tollvane::SecureBytes& fileKey,
        KeyDerivation keyDerivation, const VaultKDFParams& params, const QByteArray& salt, QByteArrayView keyID);
    template<typename Out>
    static PasswordOutcome<Out> openPasswordWrappedAs(
        QByteArrayView envelope, QByteArrayView password, const VaultKDFFloor& floor);
};

} // namespace vaultcrypto
