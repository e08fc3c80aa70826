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
    // Whether the file was written. Sealed, it goes to disk under the seal gate: a vault locked while it was sealed
    // keeps its file as it was, and a lock arriving during the write lands after `written`, which runs once the file
    // is in place (so what it logs comes before the lock's line).
    static bool persist(const SemanticIndex& index, const QString& vaultRoot, const vaultcrypto::VaultLockState& state,
        const std::function<void()>& written = {});
    // The stored index opened under the state; none when missing, sealed beyond reach or not an index.
    static std::optional<SemanticIndex> load(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
