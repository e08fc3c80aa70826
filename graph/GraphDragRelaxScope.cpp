#include "graph/GraphDragRelaxScope.h"

namespace tollvane {

QSet<QString> GraphDragRelaxScope::neighborhood(const QString& id, const QList<ForceLayout::Edge>& edges, int hops)
{
    QSet<QString> result {id};
    QSet<QString> frontier {id};
    for (int ring = 1; ring <= hops; ++ring) {
        QSet<QString> next;
        for (const ForceLayout::Edge& e : edges) {
            if (frontier.contains(e.first) && !result.contains(e.second))
                next.insert(e.second);
            if (frontier.contains(e.second) && !result.contains(e.first))
                next.insert(e.first);
        }
        if (next.isEmpty())
            break;
        result.unite(next);
        frontier = next;
    }
    return result;
}

QStringList GraphDragRelaxScope::scopedIDs(
    const QStringList& allNodeIDs, const QList<ForceLayout::Edge>& edges, const QString& draggedID, int hops)
{
    const QSet<QString> near = neighborhood(draggedID, edges, hops);
    QStringList out;
    for (const QString& id : allNodeIDs) {
        if (near.contains(id))
            out << id;
    }
    return out;
}

ForceLayout::State GraphDragRelaxScope::merging(
    const ForceLayout::State& relaxed, const ForceLayout::State& base, const QStringList& scopedIDs)
{
    ForceLayout::State out = base;
    for (const QString& id : scopedIDs) {
        if (const auto p = relaxed.positions.constFind(id); p != relaxed.positions.cend())
            out.positions.insert(id, *p);
        out.velocities.insert(id, relaxed.velocities.value(id));
    }
    return out;
}

ForceLayout::State GraphDragRelaxScope::finiteOrFallback(
    const ForceLayout::State& state, const ForceLayout::State& fallback)
{
    for (const ForceLayout::Vec2& p : state.positions) {
        if (!p.finite())
            return fallback;
    }
    for (const ForceLayout::Vec2& v : state.velocities) {
        if (!v.finite())
            return fallback;
    }
    return state;
}

} // namespace tollvane
