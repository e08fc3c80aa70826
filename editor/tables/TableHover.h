#pragma once
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace tollvane {

// A closed range of one coordinate.
struct Band {
    double lower = 0;
    double upper = 0;
    bool operator==(const Band&) const = default;
};

// The table chrome's geometry in text-view coordinates (y grows downwards): handles left of rows and above
// columns, the add-row bar below and the add-column bar to the right.
struct TableHover {
    struct BlockGeometry {
        QRectF frame;
        QList<Band> rowYBands; // header first
        QList<Band> columnXBands;
        QList<double> rowRuleYs;
        bool operator==(const BlockGeometry&) const = default;
    };
    struct Zone {
        enum class Kind { none, rowHandle, columnHandle, addRowBar, addColumnBar };
        Kind kind = Kind::none;
        int blockIndex = 0;
        int index = 0; // row or column
        static Zone none() { return {}; }
        bool operator==(const Zone& o) const
        {
            return kind == o.kind && (kind == Kind::none || (blockIndex == o.blockIndex && index == o.index));
        }
    };

    static Zone decide(QPointF point, const QList<BlockGeometry>& blocks);
    // Where the bars stand, shared by the hit test and the chrome views.
    static QRectF addRowBarRect(const BlockGeometry& block);
    static QRectF addColumnBarRect(const BlockGeometry& block);
};

struct TableChromeGeometry {
    static std::optional<TableHover::BlockGeometry> buildBlockGeometry(const QList<QRectF>& rowFragmentRects,
        const QList<double>& columnBoundaries, std::optional<double> lastRowBottomY = std::nullopt);
    static QList<Band> extendedRowBands(const QList<Band>& rows);
    static QRectF clamped(const QRectF& rect, const QRectF& container);
};

struct TableChromePresentation {
    struct State {
        enum class Kind { hidden, appearing, visible, disappearing };
        Kind kind = Kind::hidden;
        QDateTime since; // appearing and disappearing
        bool operator==(const State&) const = default;
    };
    static double opacity(const State& state, const QDateTime& now, double duration);
};

} // namespace tollvane
