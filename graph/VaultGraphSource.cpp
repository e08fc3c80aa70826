#include "graph/VaultGraphSource.h"
#include "graph/GraphBuilder.h"

namespace tollvane {

const std::optional<VaultGraph>& VaultGraphSource::graph(
    const VaultDocs& library, qint64 libraryGeneration, const QString& vaultRoot)
{
    if (m_builtFor != libraryGeneration || m_builtRoot != vaultRoot) {
        m_graph = GraphBuilder::build(library, vaultRoot);
        m_builtFor = libraryGeneration;
        m_builtRoot = vaultRoot;
        ++m_generation;
    }
    return m_graph;
}

} // namespace tollvane
