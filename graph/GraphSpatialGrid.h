#pragma once
#include "graph/ForceLayout.h"

#include <QHash>
#include <QStringList>
#include <optional>

namespace tollvane {

// Node ids bucketed by square cells of world space, for the pointer's hit test.
struct GraphSpatialGrid {
    struct GridKey {
        qint64 x = 0;
        qint64 y = 0;
        bool operator==(const GridKey&) const = default;
    };
    double cellSize = 40;
    QHash<GridKey, QStringList> buckets;
    bool operator==(const GraphSpatialGrid&) const = default;

    // Positions that are not finite are left out.
    static GraphSpatialGrid build(const ForceLayout::Positions& positions, double cellSize);
    // The cell of a point, clamped so that a far coordinate still names a cell at the edge of the range.
    static GridKey key(ForceLayout::Vec2 p, double cellSize);
    // The ids in the 3 × 3 cells around the point.
    QStringList candidates(ForceLayout::Vec2 near) const;
    // The node under a world point: within its radius, the nearest centre, the first id on a tie.
    static std::optional<QString> hit(const GraphSpatialGrid& grid, const ForceLayout::Positions& positions,
        const QHash<QString, double>& radii, ForceLayout::Vec2 q);
};

size_t qHash(const GraphSpatialGrid::GridKey& key, size_t seed = 0);

// Pans written at most once a frame during a drag; the newest held pan is written at the end.
struct GraphPanCoalescePolicy {
    struct State {
        std::optional<double> lastAppliedAt;
        std::optional<ForceLayout::Vec2> pendingPan;
        bool operator==(const State&) const = default;
    };
    static constexpr double interval = 1.0 / 60.0;
    // The pan to write now, if any, and the state after it.
    static std::optional<ForceLayout::Vec2> apply(State& state, ForceLayout::Vec2 pan, double at);
    static std::optional<ForceLayout::Vec2> flush(State& state, double at);
};

} // namespace tollvane
