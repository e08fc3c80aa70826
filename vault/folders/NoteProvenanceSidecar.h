#pragma once
#include "vault/folders/NoteProvenance.h"

#include <QString>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The file beside a note that keeps its line provenance: "<stem>.provenance.json", the plain and the sealed note
// of one stem sharing it. Read and written whole through the vault file service, as one sealed envelope while
// the vault is encrypted. Synchronous and stateless; any thread.
struct NoteProvenanceSidecar {
    static QString path(const QString& notePath);
    // Empty when there is none or it cannot be used whole (damaged, sealed while locked, invalid).
    static NoteProvenance load(const QString& notePath, const vaultcrypto::VaultLockState& state);
    // Whether the file was written; a locked vault refuses.
    static bool save(
        const NoteProvenance& provenance, const QString& notePath, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
