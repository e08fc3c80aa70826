#pragma once
#include "editor/tables/TableHover.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace tollvane {

// Which column rule is under the pointer, and the widths a finished column drag stores.
struct TableResize {
    struct BlockGeometry {
        QRectF frame;
        QList<double> columnBoundaries; // view x, increasing
    };
    struct Zone {
        int blockIndex = 0;
        int boundaryIndex = 0;
        bool operator==(const Zone&) const = default;
    };
    static std::optional<Zone> hoveredBoundary(QPointF point, const QList<BlockGeometry>& blocks);
    static QList<double> contentWidths(const QList<double>& boundaries, double cellPadding);
    static QList<double> proportionalWidths(const QList<double>& contentWidths);
};

struct TableRowResize {
    struct BlockGeometry {
        QRectF frame;
        QList<double> rowBoundaries; // the first row's top, then every row's bottom
    };
    struct Zone {
        int blockIndex = 0;
        int boundaryIndex = 0;
        bool operator==(const Zone&) const = default;
    };
    static std::optional<Zone> hoveredBoundary(QPointF point, const QList<BlockGeometry>& blocks);
    static QList<double> rowHeights(const QList<double>& boundaries);
    static bool isMonotonic(const QList<double>& values);
};

// Where a dragged row or column would land, and where the drop bar stands.
struct TableReorderDrag {
    enum class Axis { row, column };
    struct Session {
        Axis axis = Axis::row;
        int blockIndex = 0;
        int source = 0;
        std::optional<int> slot;
        bool operator==(const Session&) const = default;
    };
    static std::optional<int> containingIndex(double position, const QList<Band>& bands, int lower, int upper);
    static std::optional<double> indicatorPosition(std::optional<int> slot, int source, const QList<Band>& bands);
};

} // namespace tollvane
