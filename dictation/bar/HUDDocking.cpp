#include "dictation/bar/HUDDocking.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tollvane {

namespace {
double maxY(const QRectF& r)
{
    return r.y() + r.height();
}
double midY(const QRectF& r)
{
    return r.y() + r.height() * 0.5;
}
double midX(const QRectF& r)
{
    return r.x() + r.width() * 0.5;
}
bool leftSide(HUDDockEdge e)
{
    return e == HUDDockEdge::left || e == HUDDockEdge::topLeft || e == HUDDockEdge::bottomLeft;
}
bool rightSide(HUDDockEdge e)
{
    return e == HUDDockEdge::right || e == HUDDockEdge::topRight || e == HUDDockEdge::bottomRight;
}
} // namespace

HUDDockEdge HUDDocking::nearestEdge(const QPointF& p, const QRectF& f)
{
    const double minX = f.x(), maxX = f.x() + f.width(), minY = f.y(), top = maxY(f);
    const std::array<std::pair<HUDDockEdge, QPointF>, 8> anchors {{
        {HUDDockEdge::left, {minX, midY(f)}},
        {HUDDockEdge::right, {maxX, midY(f)}},
        {HUDDockEdge::top, {midX(f), top}},
        {HUDDockEdge::bottom, {midX(f), minY}},
        {HUDDockEdge::topLeft, {minX, top}},
        {HUDDockEdge::topRight, {maxX, top}},
        {HUDDockEdge::bottomLeft, {minX, minY}},
        {HUDDockEdge::bottomRight, {maxX, minY}},
    }};
    HUDDockEdge best = HUDDockEdge::left;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [edge, anchor] : anchors) {
        const double dx = p.x() - anchor.x(), dy = p.y() - anchor.y();
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) { // strictly smaller: a tie keeps the earlier edge
            bestDistance = d;
            best = edge;
        }
    }
    return best;
}

QSizeF HUDSliverGeometry::sliverSize(HUDDockEdge edge)
{
    return edge == HUDDockEdge::top || edge == HUDDockEdge::bottom ? QSizeF(56, 44) : QSizeF(44, 56);
}

QPointF HUDSliverGeometry::popOutOrigin(HUDDockEdge a, const QSizeF& pill, const QRectF& f)
{
    const double w = pill.width(), h = pill.height();
    double x = midX(f) - w * 0.5;
    if (leftSide(a))
        x = f.x() + 12;
    else if (rightSide(a))
        x = f.x() + f.width() - 12 - w;
    double y = midY(f) - h * 0.5;
    if (a == HUDDockEdge::top || a == HUDDockEdge::topLeft || a == HUDDockEdge::topRight)
        y = maxY(f) - 12 - h;
    else if (a == HUDDockEdge::bottom || a == HUDDockEdge::bottomLeft || a == HUDDockEdge::bottomRight)
        y = f.y() + 12;
    return {x, y};
}

QPointF HUDSliverGeometry::sliverOrigin(HUDDockEdge a, const QRectF& f)
{
    const QSizeF size = sliverSize(a);
    // The part of the sliver that reaches past the edge, so only its rounded side shows.
    const double tuckX = std::clamp(size.width() - 8, 0.0, 6.0);
    const double tuckY = std::clamp(size.height() - 8, 0.0, 6.0);
    const double minX = f.x(), maxX = f.x() + f.width(), minY = f.y(), top = maxY(f);
    switch (a) {
    case HUDDockEdge::left:
        return {minX - tuckX, midY(f) - 28};
    case HUDDockEdge::right:
        return {maxX - size.width() + tuckX, midY(f) - 28};
    case HUDDockEdge::top:
        return {midX(f) - 28, top - 44 + tuckY};
    case HUDDockEdge::bottom:
        return {midX(f) - 28, minY - tuckY};
    case HUDDockEdge::topLeft:
        return {minX - tuckX, top - 56 - 12};
    case HUDDockEdge::topRight:
        return {maxX - size.width() + tuckX, top - 56 - 12};
    case HUDDockEdge::bottomLeft:
        return {minX - tuckX, minY + 12};
    case HUDDockEdge::bottomRight:
        return {maxX - size.width() + tuckX, minY + 12};
    }
    return {};
}

QPointF HUDSliverGeometry::defaultOrigin(const QRectF& f)
{
    return {midX(f) - pillSize.width() * 0.5, maxY(f) - pillSize.height() - 12};
}

QSizeF HUDSliverGeometry::markOffset(HUDDockEdge edge)
{
    if (leftSide(edge))
        return {3, 0};
    if (rightSide(edge))
        return {-3, 0};
    return edge == HUDDockEdge::top ? QSizeF(0, 3) : QSizeF(0, -3);
}

QRectF HUDScreenFlip::toBottomLeft(const QRectF& r)
{
    return {r.x(), -(r.y() + r.height()), r.width(), r.height()};
}

QPointF HUDScreenFlip::toBottomLeft(const QPointF& p)
{
    return {p.x(), -p.y()};
}

QPointF HUDScreenFlip::toTopLeft(const QPointF& origin, const QSizeF& size)
{
    return {origin.x(), -(origin.y() + size.height())};
}

} // namespace tollvane
