#pragma once
#include "graph/VaultGraph.h"
#include "vault/VaultDoc.h"

#include <optional>

namespace tollvane {

// The graph a window reads, built from its library once per library generation and vault root. Main thread only.
class VaultGraphSource {
public:
    const std::optional<VaultGraph>& graph(
        const VaultDocs& library, qint64 libraryGeneration, const QString& vaultRoot);
    // Grows by one each time the graph is rebuilt.
    qint64 graphGeneration() const { return m_generation; }

private:
    std::optional<qint64> m_builtFor;
    QString m_builtRoot;
    std::optional<VaultGraph> m_graph;
    qint64 m_generation = 0;
};

} // namespace tollvane
