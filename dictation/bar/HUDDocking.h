#pragma once
#include "services/PrefsTypes.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace tollvane {

// Where the bar docks and where its pill and sliver go. These rules are written in bottom-left screen
// coordinates (y grows upwards, a rectangle's maxY is its top): `minY()` below means y(), `maxY()` y() + height().
// Qt measures from the top-left; HUDScreenFlip is the one place that turns one into the other.

struct HUDDocking {
    // The edge whose anchor on `frame` is nearest to `point`; a tie keeps the edge listed first.
    static HUDDockEdge nearestEdge(const QPointF& point, const QRectF& frame);
};

struct HUDSliverGeometry {
    static constexpr QSizeF pillSize {320, 64};
    static QSizeF sliverSize(HUDDockEdge edge); // 56 by 44 at top and bottom, 44 by 56 elsewhere
    static QPointF popOutOrigin(HUDDockEdge anchor, const QSizeF& pillSize, const QRectF& frame);
    static QPointF sliverOrigin(HUDDockEdge anchor, const QRectF& frame);
    // The pill's first origin: centred, 12 points below the top of the usable area.
    static QPointF defaultOrigin(const QRectF& frame);
    // The shift of the mark on the sliver, in view coordinates (y grows downwards).
    static QSizeF markOffset(HUDDockEdge edge);
};

// Qt's top-left coordinates and the rules' bottom-left ones, mirrored about y = 0. Any mirror line gives the same
// distances, and this one keeps whole numbers whole.
struct HUDScreenFlip {
    static QRectF toBottomLeft(const QRectF& qtRect);
    static QPointF toBottomLeft(const QPointF& qtPoint);
    // The Qt top-left corner of a window whose bottom-left corner is `origin`.
    static QPointF toTopLeft(const QPointF& origin, const QSizeF& size);
};

} // namespace tollvane
