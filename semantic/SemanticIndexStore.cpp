#include "semantic/SemanticIndexStore.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/SidecarLeftover.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFile>

namespace tollvane {

QString SemanticIndexStore::path(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/embeddings.bin"));
}

bool SemanticIndexStore::persist(const SemanticIndex& index, const QString& vaultRoot,
    const vaultcrypto::VaultLockState& state, const std::function<void()>& written)
{
    using vaultcrypto::VaultLockState;
    const QString target = path(vaultRoot);
    QByteArray bytes;
    switch (state.kind()) {
    case VaultLockState::Case::locked:
        removeUnsealedSidecar(target);
        return false;
    case VaultLockState::Case::plaintext:
        bytes = SemanticIndexFormat::encode(index);
        break;
    case VaultLockState::Case::unlocked: {
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(SemanticIndexFormat::encode(index), *state.key());
        if (!sealed) {
            removeUnsealedSidecar(target);
            return false;
        }
        bytes = std::move(sealed).value();
        break;
    }
    }
    // Sealing a large index takes a while, so it is done before the gate: a lock waits for the write alone.
    return vaultcrypto::VaultCeremonyBarrier::sidecarWriter(state, target, [&] {
        if (!VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane")))
            || !NoteFileSystem::shared().writeAtomically(target, bytes))
            return false;
        if (written)
            written();
        return true;
    });
}

std::optional<SemanticIndex> SemanticIndexStore::load(
    const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    QFile file(path(vaultRoot));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(file.readAll(), state);
    if (!opened)
        return std::nullopt;
    auto decoded = SemanticIndexFormat::decode(*opened);
    if (auto* index = std::get_if<SemanticIndex>(&decoded))
        return std::move(*index);
    return std::nullopt;
}

} // namespace tollvane
