#pragma once
#include "graph/VaultGraph.h"
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

namespace tollvane {

// The knowledge graph kept across changes: the first graph of a vault is built over every note, and each later
// list of the vault's notes costs what its changed notes cost: their nodes and edges are made again, and those of
// the notes whose links or project now name another note (a new note a dangling link names, a renamed one, one
// gone). The graph always equals GraphBuilder::build of the same notes, node and edge order and every field. Where
// that cannot be had cheaply (many notes changed, two notes of one id, a note taking an entity's id) it builds the
// whole graph. Not thread-safe; one updater per thread of use.
class GraphUpdater {
public:
    GraphUpdater();
    ~GraphUpdater();
    GraphUpdater(const GraphUpdater&) = delete;
    GraphUpdater& operator=(const GraphUpdater&) = delete;

    // The graph of `docs` below `vaultRoot`. With `keep` false the whole graph is built and nothing is kept for the
    // next call (a one-off build, or a change nobody described such as an unlock). `cancelled`, asked now and then,
    // stops a whole build early with a partial graph; nothing is kept then.
    VaultGraph update(
        const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled = {}, bool keep = true);
    // Forgets the kept graph: the next update builds the whole one.
    void reset();
    // While the graph's file is behind the notes of a plain vault: a whole build keeps what it read in the vault
    // (GraphReadKept), so that one cut short by a quit is not read again by the next launch's.
    void setKeepsReading(bool keeps) { m_keepsReading = keeps; }

    // What the last update did: whether it built the whole graph, and how many notes' bodies it read for links.
    bool lastWasWhole() const { return m_lastWasWhole; }
    qsizetype lastNotesRead() const { return m_lastNotesRead; }

    // Past this share of the vault's notes changed at once, the whole graph is built: it costs about that anyway.
    static constexpr qsizetype wholeBuildDivisor = 8;

private:
    struct Kept;
    VaultGraph whole(
        const VaultDocs& indexable, const QString& vaultRoot, const std::function<bool()>& cancelled, bool keep);
    std::optional<VaultGraph> changed(const VaultDocs& indexable, const QString& vaultRoot);

    std::unique_ptr<Kept> m_kept;
    bool m_lastWasWhole = true;
    bool m_keepsReading = false;
    qsizetype m_lastNotesRead = 0;
};

} // namespace tollvane
