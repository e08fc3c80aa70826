#include "graph/VaultGraph.h"

#include "graph/GraphID.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

std::optional<GraphNode> VaultGraph::node(const QString& id) const
{
    for (const GraphNode& n : nodes) {
        if (n.id == id)
            return n;
    }
    return std::nullopt;
}

QList<GraphNode> VaultGraph::neighbors(const QString& id) const
{
    QSet<QString> ids;
    for (const GraphEdge& e : edges) {
        if (e.source == id)
            ids.insert(e.target);
        if (e.target == id)
            ids.insert(e.source);
    }
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), GraphID::scalarLess);
    QList<GraphNode> out;
    for (const QString& other : sorted) {
        if (auto n = node(other))
            out << *n;
    }
    return out;
}

} // namespace tollvane
