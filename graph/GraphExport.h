#pragma once
#include "graph/VaultGraph.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The graph as ".tollvane/graph.json": compact node-link JSON with sorted keys, read by outside agents. Pure.
struct GraphExport {
    static QByteArray json(const VaultGraph& graph, const QString& generatedAt);
    // The same bytes in pieces of about a mebibyte, in order, so a large vault's file is never held whole (at a
    // million notes it is over a gigabyte); false as soon as `take` answers false.
    static bool write(
        const VaultGraph& graph, const QString& generatedAt, const std::function<bool(QByteArrayView)>& take);
    // None unless every expected key is there with its type; extra keys are ignored, values kept as written.
    static std::optional<VaultGraph> decode(const QByteArray& bytes);
    // The guide written beside the file, "AGENTS.md".
    static QString agentGuide();
};

// Writes graph.json (sealed in an unlocked encrypted vault) and AGENTS.md under the vault's ".tollvane" folder.
// Never replaces a graph that holds notes with one that holds none; nothing is written while the vault is locked.
// Any thread; each file is replaced atomically. `cancelled`, asked as the file is made, leaves the old file as it was.
struct GraphPersistPolicy {
    static bool persist(const VaultGraph& graph, const QString& generatedAt, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled = {});
    static QString graphPath(const QString& vaultRoot);
};

} // namespace tollvane
