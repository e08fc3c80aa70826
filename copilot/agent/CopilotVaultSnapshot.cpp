#include "copilot/agent/CopilotVaultSnapshot.h"

#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScan.h"

#include <QFile>

namespace tollvane {

bool CopilotVaultSnapshot::graphIsStale() const
{
    return !graph || !graphBuiltForLibraryGeneration || *graphBuiltForLibraryGeneration != libraryGeneration;
}

RetrievalSnapshot CopilotVaultSnapshot::retrieval() const
{
    return {vaultRoot, docs, graph, graphBuiltForLibraryGeneration, libraryGeneration, docsByRelativePath};
}

std::optional<CopilotVaultSnapshot> CopilotVaultSnapshot::load()
{
    const std::optional<QString> root = VaultLocation::root(Prefs::vaultFolderPath().value_or(QString()));
    if (!root)
        return std::nullopt;
    return load(*root, vaultcrypto::VaultCryptoSession::current());
}

CopilotVaultSnapshot CopilotVaultSnapshot::load(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    CopilotVaultSnapshot snapshot;
    snapshot.vaultRoot = vaultRoot;
    snapshot.lockState = state;
    snapshot.docs = VaultLibrary::scan(vaultRoot, {}, state);
    std::optional<QByteArray> graphBytes;
    QFile file(GraphPersistPolicy::graphPath(vaultRoot));
    if (file.open(QIODevice::ReadOnly))
        graphBytes = file.readAll();
    if (const auto opened = vaultcrypto::SealedSidecar::openBlob(graphBytes, state))
        snapshot.graph = GraphExport::decode(*opened);
    for (const VaultDoc& doc : snapshot.docs) {
        const QString relative = GraphBuilder::relativePath(doc.path, vaultRoot);
        if (!snapshot.docsByRelativePath.contains(relative))
            snapshot.docsByRelativePath.insert(relative, doc);
    }
    return snapshot;
}

} // namespace tollvane
