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
    // The same from the start of element `from` on: the links, then the nodes, in their order (0 is the whole text).
    // `take` hears each piece with the element it ends before; pieces end only at elements' starts, so a text cut
    // after a piece is continued by a write from that element.
    using Take = std::function<bool(QByteArrayView piece, qsizetype next)>;
    static bool write(const VaultGraph& graph, const QString& generatedAt, qsizetype from, const Take& take);
    static qsizetype elements(const VaultGraph& graph) { return graph.edges.size() + graph.nodes.size(); }
    // The same in any run for the same nodes and edges, and another for any other: a graph's words are numbered in
    // the order this run first met them, so the numbers themselves say nothing to the next launch.
    static QByteArray fingerprint(const VaultGraph& graph);
    // None unless every expected key is there with its type; extra keys are ignored, values kept as written.
    static std::optional<VaultGraph> decode(const QByteArray& bytes);
    // The guide written beside the file, "AGENTS.md".
    static QString agentGuide();
};

// Writes graph.json (sealed in an unlocked encrypted vault) and AGENTS.md under the vault's ".tollvane" folder.
// Never replaces a graph that holds notes with one that holds none; nothing is written while the vault is locked.
// Any thread; each file is replaced atomically. `cancelled`, asked as the file is made, leaves the old file as it was.
// A plain graph's write cut short keeps the part it made (AtomicFile::writeResumable) and records how far it got in
// ".tollvane/graph-kept.json": the next write of the same graph (GraphExport::fingerprint) continues it, with the
// time stamp it began with, so the file is one text; any other graph starts a new part. A sealed one keeps nothing,
// and its write drops a plain part kept from before.
struct GraphPersistPolicy {
    static bool persist(const VaultGraph& graph, const QString& generatedAt, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled = {});
    static QString graphPath(const QString& vaultRoot);
    static QString keptRecordPath(const QString& vaultRoot);
    // Removes a kept part and its record: the file was found to hold the graph already.
    static void dropKept(const QString& vaultRoot);
    // A record of the kept part follows about every this many bytes: each costs a flush of them to the disk.
    static constexpr qint64 keptRecordBytes = qint64(64) << 20;
    static void setKeptRecordBytes(qint64 bytes); // tests
};

} // namespace tollvane
