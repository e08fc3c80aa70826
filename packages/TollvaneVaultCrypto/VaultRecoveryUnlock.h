#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vaultcrypto {

// Whether a typed recovery phrase gives this vault's master key, proved by opening its sealed notes. Pure apart
// from the vault walk of `recoverInVault`; slow enough (HKDF, trial opens, the walk) to run off the main thread.
struct VaultRecoveryUnlock {
    struct Outcome {
        enum class Case { recovered, unknownWord, wrongPhrase };
        Case kind;
        tollvane::SecureBytes key; // recovered: the 32-byte master key
        QString word; // unknownWord: the first one, lower-cased
        bool operator==(const Outcome&) const = default;
        static Outcome recovered(tollvane::SecureBytes key) { return {Case::recovered, std::move(key), {}}; }
        static Outcome unknownWord(const QString& word) { return {Case::unknownWord, {}, word}; }
        static Outcome wrongPhrase() { return {Case::wrongPhrase, {}, {}}; }
    };

    // A vault can hold sealed notes that no phrase of its own opens (a foreign key, damage), so the phrase is
    // tried against several; oversized files are left out so the check never reads a huge file whole.
    static constexpr int maxSamples = 16;
    static constexpr qint64 maxSampleBytes = 8 * 1024 * 1024;

    // 12 words give the seed of the master key, 24 words the key itself; the key must open the sample.
    static Outcome recover(const QString& phrase, const QByteArray& sampleSealedNote);
    // The key is accepted when it opens any one of the samples.
    static Outcome recover(const QString& phrase, const QList<QByteArray>& samples);
    // Readable sealed notes of the vault in walk order (hidden folders skipped), at most `limit`, each at most
    // `maxBytes` long.
    static QList<QByteArray> sampleSealedNotes(const QString& vaultRoot, const VaultFileSystem& fileSystem,
        int limit = maxSamples, qint64 maxBytes = maxSampleBytes);
    // Whether the walk meets any sealed note, whatever its size: tells an empty vault from one whose sealed notes
    // are all too large (or unreadable) to check a phrase against.
    static bool holdsSealedNote(const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // None when the vault has no readable sealed note to check the phrase against.
    static std::optional<Outcome> recoverInVault(
        const QString& phrase, const QString& vaultRoot, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // The same for a phrase typed by the user, as UTF-8 bytes that wipe themselves; the text made of them here is
    // wiped before it returns.
    static std::optional<Outcome> recoverInVault(const tollvane::SecureBytes& phraseUtf8, const QString& vaultRoot,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

} // namespace vaultcrypto
