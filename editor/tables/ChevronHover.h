#pragma once
#include "foundation/TextRange.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <utility>

namespace tollvane {

// The hover highlight of toggle chevrons and the dwell that reveals heading chevrons, as state changes the
// editor's pointer handling applies to its layout manager. Times are seconds on any monotonic clock.
struct ChevronHover {
    static constexpr double headingDwell = 0.4;

    struct ToggleState {
        std::optional<TextRange> hoveredRange;
        std::optional<QRectF> washRect;
        bool operator==(const ToggleState&) const = default;
    };
    struct ToggleChange {
        ToggleState state;
        QRectF dirty; // to redraw; empty when nothing changed
        bool clearsBlockBand = false;
    };
    static ToggleChange toggle(QPointF point, const QList<std::pair<TextRange, QRectF>>& zones, const ToggleState& current);

    struct HeadingState {
        std::optional<qint64> hoverOrdinal;
        std::optional<double> hoverStartedAt;
        std::optional<qint64> revealedOrdinal;
        bool operator==(const HeadingState&) const = default;
    };
    struct HeadingChange {
        HeadingState state;
        bool startDwellTimer = false; // a 0.4 s one-shot, then `reveal`
        bool cancelDwellTimer = false;
        QRectF dirty;
    };
    static HeadingChange heading(
        QPointF point, double now, const QList<std::pair<qint64, QRectF>>& zones, const HeadingState& current);
    static HeadingChange reveal(double now, const QList<std::pair<qint64, QRectF>>& zones, const HeadingState& current);
};

} // namespace tollvane
