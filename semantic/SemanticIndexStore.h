#pragma once
#include "semantic/SemanticIndex.h"

#include <QString>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The vault's ".tollvane/embeddings.bin": written whole and atomically, sealed in an unlocked encrypted vault,
// never written while it is locked (where a plain leftover is deleted and a sealed file kept). Any thread.
struct SemanticIndexStore {
    static QString path(const QString& vaultRoot);
    // Whether the file was written. `stillWanted` is asked once the bytes are sealed, just before they go to disk: a
    // vault locked meanwhile keeps its file as it was.
    static bool persist(const SemanticIndex& index, const QString& vaultRoot, const vaultcrypto::VaultLockState& state,
        const std::function<bool()>& stillWanted = {});
    // The stored index opened under the state; none when missing, sealed beyond reach or not an index.
    static std::optional<SemanticIndex> load(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
