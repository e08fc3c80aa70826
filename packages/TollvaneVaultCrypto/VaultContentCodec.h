#pragma once
#include <QByteArray>
#include <QByteArrayView>

namespace vaultcrypto {

class VaultLockState;

// The lock state's decision for bytes already in memory: stored bytes to plaintext, plaintext to bytes to store.
// Never throws. Counts envelope seals and opens (its own and VaultFileIO's) in one process-wide diagnostic figure.
struct VaultContentCodec {
    struct ReadOutcome {
        enum class Case { plaintext, locked, unreadable };
        Case kind;
        QByteArray bytes;
        bool operator==(const ReadOutcome&) const = default;
        static ReadOutcome plaintext(QByteArray b) { return {Case::plaintext, std::move(b)}; }
        static ReadOutcome locked() { return {Case::locked, {}}; }
        static ReadOutcome unreadable() { return {Case::unreadable, {}}; }
    };

    struct WriteOutcome {
        enum class Case { bytes, refusedLocked, failed };
        Case kind;
        QByteArray bytes;
        bool sealed = false; // whether `bytes` is an envelope
        bool operator==(const WriteOutcome&) const = default;
        static WriteOutcome data(QByteArray b, bool sealed) { return {Case::bytes, std::move(b), sealed}; }
        static WriteOutcome refusedLocked() { return {Case::refusedLocked, {}, false}; }
        static WriteOutcome failed() { return {Case::failed, {}, false}; }
    };

    static ReadOutcome decode(QByteArrayView bytes, bool isSealed, const VaultLockState& state);
    static WriteOutcome encode(QByteArrayView bytes, const VaultLockState& state);

    static qint64 cryptoOperations();
    static void resetCryptoOperationCount();
    // One more seal or open attempt.
    static void countCryptoOperation();
};

} // namespace vaultcrypto
