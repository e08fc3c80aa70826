#include "vault/folders/NoteProvenanceSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

namespace tollvane {

using vaultcrypto::VaultContentCodec;
using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;

QString NoteProvenanceSidecar::path(const QString& notePath)
{
    return VaultFileSystem::join(VaultFileSystem::parentOf(notePath),
        vaultcrypto::VaultNoteFile::stem(notePath) + QStringLiteral(".provenance.json"));
}

NoteProvenance NoteProvenanceSidecar::load(const QString& notePath, const vaultcrypto::VaultLockState& state)
{
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(path(notePath), state);
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return NoteProvenance::empty();
    QByteArray json = read.content;
    if (json.startsWith(QByteArrayView(vaultcrypto::VaultCryptoEnvelope::magic))) {
        const VaultContentCodec::ReadOutcome opened = VaultContentCodec::decode(json, true, state);
        if (opened.kind != VaultContentCodec::ReadOutcome::Case::plaintext)
            return NoteProvenance::empty();
        json = opened.bytes;
    }
    return NoteProvenance::fromJson(json).value_or(NoteProvenance::empty());
}

bool NoteProvenanceSidecar::save(
    const NoteProvenance& provenance, const QString& notePath, const vaultcrypto::VaultLockState& state)
{
    const VaultFileIO::WriteResult result = VaultFileIO::writeNoteData(provenance.toJson(), path(notePath), state);
    return result.kind == VaultFileIO::WriteResult::Case::wrote;
}

} // namespace tollvane
