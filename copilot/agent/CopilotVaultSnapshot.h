#pragma once
#include "graph/VaultGraph.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/RetrievalSeedPack.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <optional>

namespace tollvane {

// The copilot's picture of the vault at one moment: the scanned notes, the knowledge graph and the lock state the
// notes were read under. A value.
struct CopilotVaultSnapshot {
    QString vaultRoot;
    VaultDocs docs;
    std::optional<VaultGraph> graph;
    std::optional<qint64> graphBuiltForLibraryGeneration;
    qint64 libraryGeneration = 0;
    QHash<QString, VaultDoc> docsByRelativePath; // the first note of a path wins
    vaultcrypto::VaultLockState lockState = vaultcrypto::VaultLockState::plaintext();

    // A graph that is absent or built for another generation of the note list.
    bool graphIsStale() const;
    RetrievalSnapshot retrieval() const;

    // Scans the vault the preferences name under the current lock state; none without a vault folder. Blocking.
    static std::optional<CopilotVaultSnapshot> load();
    static CopilotVaultSnapshot load(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
