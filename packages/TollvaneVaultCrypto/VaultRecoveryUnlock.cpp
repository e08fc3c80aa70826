#include "packages/TollvaneVaultCrypto/VaultRecoveryUnlock.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QFileInfo>

using tollvane::SecureBytes;

namespace vaultcrypto {

VaultRecoveryUnlock::Outcome VaultRecoveryUnlock::recover(const QString& phrase, const QByteArray& sampleSealedNote)
{
    return recover(phrase, QList<QByteArray> {sampleSealedNote});
}

VaultRecoveryUnlock::Outcome VaultRecoveryUnlock::recover(const QString& phrase, const QList<QByteArray>& samples)
{
    QStringList words = RecoveryMnemonic::words(phrase);
    auto decoded = RecoveryMnemonic::decode(words);
    for (QString& word : words)
        tollvane::secureWipe(word);
    if (!decoded) {
        if (decoded.error().code == RecoveryMnemonic::Failure::Case::unknownWord)
            return Outcome::unknownWord(decoded.error().word);
        return Outcome::wrongPhrase();
    }
    SecureBytes key;
    if (decoded.value().size() == VaultMasterKey::keyLength) {
        key = std::move(decoded).value();
    } else {
        auto derived = VaultMasterKey::derive(decoded.value());
        if (!derived)
            return Outcome::wrongPhrase();
        key = std::move(derived).value();
    }
    for (const QByteArray& sample : samples) {
        auto opened = VaultCryptoEnvelope::open(sample, key);
        if (opened) {
            tollvane::secureWipe(opened.value().data(), std::size_t(opened.value().size()));
            return Outcome::recovered(std::move(key));
        }
    }
    return Outcome::wrongPhrase();
}

QList<QByteArray> VaultRecoveryUnlock::sampleSealedNotes(
    const QString& vaultRoot, const VaultFileSystem& fileSystem, int limit, qint64 maxBytes)
{
    QList<QByteArray> out;
    if (limit <= 0)
        return out;
    fileSystem.walk(vaultRoot, [&](const QString& path) {
        if (!VaultNoteFile::isSealed(path))
            return true;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > maxBytes)
            return true;
        auto bytes = fileSystem.readFile(path);
        if (bytes)
            out << std::move(bytes).value();
        return out.size() < limit;
    });
    return out;
}

bool VaultRecoveryUnlock::holdsSealedNote(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    bool found = false;
    fileSystem.walk(vaultRoot, [&](const QString& path) {
        found = VaultNoteFile::isSealed(path) && QFileInfo(path).isFile();
        return !found;
    });
    return found;
}

std::optional<VaultRecoveryUnlock::Outcome> VaultRecoveryUnlock::recoverInVault(
    const QString& phrase, const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    const QList<QByteArray> samples = sampleSealedNotes(vaultRoot, fileSystem);
    if (samples.isEmpty())
        return std::nullopt;
    return recover(phrase, samples);
}

std::optional<VaultRecoveryUnlock::Outcome> VaultRecoveryUnlock::recoverInVault(
    const tollvane::SecureBytes& phraseUtf8, const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    QString phrase = QString::fromUtf8(phraseUtf8.view());
    std::optional<Outcome> outcome = recoverInVault(phrase, vaultRoot, fileSystem);
    tollvane::secureWipe(phrase);
    return outcome;
}

} // namespace vaultcrypto
