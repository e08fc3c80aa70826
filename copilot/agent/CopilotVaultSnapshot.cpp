#include "copilot/agent/CopilotVaultSnapshot.h"

#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "copilot/agent/CopilotTurnContext.h"
#include "foundation/MainThread.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultContainment.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"

#include <QCoreApplication>

#include <QFile>

namespace tollvane {

namespace {
// The notes as the window last applied them when they are current, else a scan of our own. The shared cache lives
// on the main thread; a stopped turn does not wait for it.
VaultDocs currentDocs(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    const qint64 sequence = VaultChangeSequence::current();
    std::optional<VaultDocs> cached;
    if (QCoreApplication::instance()) {
        auto lookup = [vaultRoot, sequence] { return VaultScanCache::shared().cachedDocs(vaultRoot, sequence); };
        if (MainThread::isMain())
            cached = lookup();
        else
            cached = CopilotTurnContext::awaitValue<VaultDocs>(
                [lookup](std::function<void(std::optional<VaultDocs>)> reply) {
                    MainThread::async([lookup, reply] { reply(lookup()); });
                },
                CopilotTurnContext::current().cancellation);
    }
    if (cached)
        return *cached;
    const auto& stop = CopilotTurnContext::current().cancellation;
    if (stop && stop->isCancelled())
        return {};
    return VaultLibrary::scan(vaultRoot, {}, state);
}
} // namespace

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
    const std::optional<QString> root = VaultLocation::root();
    if (!root)
        return std::nullopt;
    return load(*root, vaultcrypto::VaultCryptoSession::current());
}

CopilotVaultSnapshot CopilotVaultSnapshot::load(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    CopilotVaultSnapshot snapshot;
    snapshot.vaultRoot = vaultRoot;
    snapshot.lockState = state;
    // A note whose file lies outside the vault behind a link gives none of its text to any tool or ranking.
    snapshot.docs = VaultContainment::keepInside(currentDocs(vaultRoot, state), vaultRoot);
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
