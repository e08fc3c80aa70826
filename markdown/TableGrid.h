#pragma once
#include <QList>
#include <optional>

namespace tollvane {

// Column boundaries (x offsets from the table's left edge, n + 1 for n columns) and rule positions.
struct TableGrid {
    static QList<double> columnBoundaries(
        const QList<double>& measuredWidths, double cellPadding, double minimumColumnContentWidth);
    // Shrinks columns in proportion to how far each can shrink so the table fits the available width, when it
    // can; otherwise every column keeps its natural width. [0] for no columns.
    static QList<double> clampedBoundaries(const QList<double>& measuredWidths, double availableWidth,
        double cellPadding, double minimumColumnContentWidth, const QList<double>& perColumnMinimums = {});
    static QList<double> horizontalRuleYPositions(
        const QList<double>& rowTopYs, double lastRowBottomY, double rowPadding);
};

} // namespace tollvane
