#pragma once
#include "foundation/Result.h"
#include "platform/crypto/SecureBytes.h"

#include <QString>
#include <QStringList>

namespace vaultcrypto {

// The recovery phrase: the BIP-39 mnemonic encoding of a 16-byte seed (12 words) or of a 32-byte master key
// (24 words): the payload's bits, then the first length/32 bits of its SHA-256, cut into 11-bit word indices.
// No BIP-39 passphrase and no PBKDF2 stretching: the decoded bytes are the payload itself. Pure; any thread.
struct RecoveryMnemonic {
    struct Failure {
        enum class Case { unsupportedPayloadLength, wrongWordCount, unknownWord, checksumMismatch };
        Case code;
        qsizetype count = 0; // the length or word count offered
        QString word; // unknownWord: as it was given
        bool operator==(const Failure&) const = default;

        static Failure unsupportedPayloadLength(qsizetype n) { return {Case::unsupportedPayloadLength, n, {}}; }
        static Failure wrongWordCount(qsizetype n) { return {Case::wrongWordCount, n, {}}; }
        static Failure unknownWord(const QString& w) { return {Case::unknownWord, 0, w}; }
        static Failure checksumMismatch() { return {Case::checksumMismatch, 0, {}}; }
    };

    static bool supportsPayloadLength(qsizetype length) { return length == 16 || length == 32; }

    static tollvane::Result<QStringList, Failure> encode(const tollvane::SecureBytes& payload);
    // The word count first, then the first unknown word, then the checksum. The lookup is exact.
    static tollvane::Result<tollvane::SecureBytes, Failure> decode(const QStringList& words);
    static tollvane::Result<tollvane::SecureBytes, Failure> decode(const QString& phrase) { return decode(words(phrase)); }
    // Lower-cased, split at any white space (line breaks included), empty pieces dropped; nothing else removed.
    static QStringList words(const QString& phrase);
};

} // namespace vaultcrypto
