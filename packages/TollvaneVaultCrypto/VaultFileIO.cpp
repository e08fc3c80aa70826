#include "packages/TollvaneVaultCrypto/VaultFileIO.h"

#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "packages/TollvaneVaultCrypto/VaultWriteRootGuard.h"

#include <QStringDecoder>

namespace vaultcrypto {

namespace {

// What the session decides for a write that names no state, behind the write-root guard; none means refused.
std::optional<VaultLockState> sessionStateFor(const QString& target, const VaultFileSystem& fileSystem)
{
    if (const auto provider = VaultCryptoSession::activeRootProvider()) {
        if (const std::optional<QString> root = provider()) {
            const bool under = VaultWriteRootGuard::isUnder(target, *root);
            const bool ownKeyFile = !under && VaultWriteRootGuard::ownRootHasKeyFile(target, fileSystem);
            if (VaultWriteRootGuard::decide(root, under, ownKeyFile, VaultCryptoSession::current())
                == VaultWriteRootGuard::Decision::refuse)
                return std::nullopt;
        }
    }
    return VaultCryptoSession::current();
}

} // namespace

std::optional<QString> VaultFileIO::existingURL(const QString& path, const VaultFileSystem& fileSystem)
{
    if (fileSystem.fileExists(path))
        return path;
    const std::optional<QString> other = VaultNoteFile::counterpart(path);
    if (!other)
        return std::nullopt;
    if (fileSystem.fileExists(*other))
        return other;
    // Plan.MD and Plan.MdLock are twins of Plan.md too: prefer the kind asked for, then the other.
    const bool askedSealed = VaultNoteFile::isSealed(path);
    for (bool sealed : {askedSealed, !askedSealed}) {
        QStringList found = VaultNoteFile::twinsOnDisk(path, sealed, fileSystem);
        if (!found.isEmpty()) {
            found.sort();
            return found.first();
        }
    }
    return std::nullopt;
}

bool VaultFileIO::noteExists(const QString& path, const VaultFileSystem& fileSystem)
{
    return existingURL(path, fileSystem).has_value();
}

VaultFileIO::ReadResult VaultFileIO::readNote(
    const QString& path, const VaultLockState& state, const VaultFileSystem& fileSystem)
{
    const std::optional<QString> twin = existingURL(path, fileSystem);
    if (!twin)
        return ReadResult::absent();
    auto bytes = fileSystem.readFile(*twin);
    if (!bytes)
        return ReadResult::unreadable();
    if (!VaultNoteFile::isSealed(*twin))
        return ReadResult::withContent(std::move(bytes).value());
    const tollvane::SecureBytes* key = state.key();
    if (!key)
        return ReadResult::locked();
    VaultContentCodec::countCryptoOperation();
    auto opened = VaultCryptoEnvelope::open(bytes.value(), *key);
    if (!opened)
        return ReadResult::unreadable();
    return ReadResult::withContent(std::move(opened).value());
}

std::optional<QByteArray> VaultFileIO::readNoteData(
    const QString& path, const VaultLockState& state, const VaultFileSystem& fileSystem)
{
    ReadResult result = readNote(path, state, fileSystem);
    if (result.kind != ReadResult::Case::content)
        return std::nullopt;
    return std::move(result.content);
}

std::optional<QString> VaultFileIO::readNoteString(
    const QString& path, const VaultLockState& state, const VaultFileSystem& fileSystem)
{
    const std::optional<QByteArray> data = readNoteData(path, state, fileSystem);
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

VaultFileIO::WriteResult VaultFileIO::writeNoteData(QByteArrayView data, const QString& path,
    const std::optional<VaultLockState>& state, const VaultFileSystem& fileSystem)
{
    return VaultCeremonyBarrier::writer([&](bool waited) -> WriteResult {
        // A state captured before a ceremony may no longer match the vault: let the session decide instead.
        std::optional<VaultLockState> use = state;
        if (waited || (use && VaultCeremonyBarrier::explicitStateIsStale(*use, path, fileSystem)))
            use.reset();
        if (!use) {
            use = sessionStateFor(path, fileSystem);
            if (!use)
                return WriteResult::refusedLocked();
        }
        if (use->kind() == VaultLockState::Case::locked)
            return WriteResult::refusedLocked();

        const bool sealing = use->sealsWrites();
        const QString destination = VaultNoteFile::destination(path, sealing);
        // A plain write never removes a sealed twin it could not read: it would lose the note.
        if (!sealing && !VaultNoteFile::twinsOnDisk(destination, true, fileSystem).isEmpty())
            return WriteResult::refusedLocked();

        // Sealed, the rest runs under the seal gate: a lock that dropped the key meanwhile refuses it, and one
        // arriving during it waits.
        const VaultSealGate::Scope gate(*use);
        if (!gate.admitted())
            return WriteResult::refusedLocked();
        QByteArray sealed;
        if (sealing) {
            VaultContentCodec::countCryptoOperation();
            auto envelope = VaultCryptoEnvelope::seal(data, *use->key());
            if (!envelope)
                return WriteResult::failed(QLatin1String(sealingFailedText));
            sealed = std::move(envelope).value();
        }
        if (auto written = fileSystem.writeAtomically(destination, sealing ? QByteArrayView(sealed) : data); !written)
            return WriteResult::failed(written.error().typeName);

        // The other twin in any letter case: Plan.MD must not stay in the clear beside Plan.mdlock.
        if (VaultNoteFile::isNote(destination)) {
            const QStringList stale
                = VaultNoteFile::twinsOnDisk(destination, !VaultNoteFile::isSealed(destination), fileSystem);
            bool left = false;
            for (const QString& twin : stale) {
                fileSystem.removeItem(twin);
                left = left || fileSystem.fileExists(twin);
            }
            if (left)
                return WriteResult::failed(QLatin1String(staleCounterpartText));
        }
        return WriteResult::wrote(destination);
    });
}

VaultFileIO::WriteResult VaultFileIO::writeNote(const QString& text, const QString& path,
    const std::optional<VaultLockState>& state, const VaultFileSystem& fileSystem)
{
    return writeNoteData(text.toUtf8(), path, state, fileSystem);
}

} // namespace vaultcrypto
