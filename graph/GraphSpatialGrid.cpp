#include "graph/GraphSpatialGrid.h"

#include "graph/GraphID.h"

#include <cmath>

namespace tollvane {

namespace {

// Far inside the 64-bit range, so the neighbour cells (±1) never overflow either.
constexpr double kCellLimit = 4.0e18;

qint64 cellIndex(double v, double cellSize)
{
    const double cell = std::floor(v / cellSize);
    if (!(cell > -kCellLimit))
        return qint64(-kCellLimit);
    if (!(cell < kCellLimit))
        return qint64(kCellLimit);
    return qint64(cell);
}

} // namespace

size_t qHash(const GraphSpatialGrid::GridKey& key, size_t seed)
{
    return qHashMulti(seed, key.x, key.y);
}

GraphSpatialGrid::GridKey GraphSpatialGrid::key(ForceLayout::Vec2 p, double cellSize)
{
    return {cellIndex(p.x, cellSize), cellIndex(p.y, cellSize)};
}

GraphSpatialGrid GraphSpatialGrid::build(const ForceLayout::Positions& positions, double cellSize)
{
    GraphSpatialGrid grid;
    grid.cellSize = cellSize;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        if (it->finite())
            grid.buckets[key(*it, cellSize)].append(it.key());
    }
    return grid;
}

QStringList GraphSpatialGrid::candidates(ForceLayout::Vec2 near) const
{
    QStringList out;
    if (buckets.isEmpty() || !near.finite())
        return out;
    const GridKey k = key(near, cellSize);
    for (qint64 i = -1; i <= 1; ++i) {
        for (qint64 j = -1; j <= 1; ++j) {
            const auto it = buckets.constFind({k.x + i, k.y + j});
            if (it != buckets.cend())
                out << *it;
        }
    }
    return out;
}

std::optional<QString> GraphSpatialGrid::hit(const GraphSpatialGrid& grid, const ForceLayout::Positions& positions,
    const QHash<QString, double>& radii, ForceLayout::Vec2 q)
{
    std::optional<QString> best;
    double bestDistance = INFINITY;
    for (const QString& id : grid.candidates(q)) {
        const auto p = positions.constFind(id);
        if (p == positions.cend())
            continue;
        const double d = (*p - q).length();
        if (radii.value(id, 0) < d)
            continue;
        if (d < bestDistance || (d == bestDistance && best && GraphID::scalarLess(id, *best))) {
            best = id;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<ForceLayout::Vec2> GraphPanCoalescePolicy::apply(State& state, ForceLayout::Vec2 pan, double at)
{
    if (!state.lastAppliedAt || at - *state.lastAppliedAt >= interval) {
        state = {at, std::nullopt};
        return pan;
    }
    state.pendingPan = pan;
    return std::nullopt;
}

std::optional<ForceLayout::Vec2> GraphPanCoalescePolicy::flush(State& state, double at)
{
    if (!state.pendingPan)
        return std::nullopt;
    const ForceLayout::Vec2 pan = *state.pendingPan;
    state = {at, std::nullopt};
    return pan;
}

} // namespace tollvane
