#include "window/chrome/TabStripLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tollvane {

double TabStripLayout::chipWidth(double availableWidth, int count)
{
    if (count <= 0)
        return 230;
    double share = (availableWidth - 58) / count;
    if (std::isnan(share) || share < 0)
        share = 0;
    return std::max(std::min(share, 230.0), 28.0);
}

double TabStripLayout::titleWidth(double chipWidth, bool isClosable)
{
    // The room between the glyph (11 in, 14 wide, 7 after) and the close button (15 wide, 11 from the edge, with a
    // gap of 4), or the chip's trailing padding: a fixed 64 and 22 cut titles that had room to spare.
    return std::max(0.0, chipWidth - 32 - (isClosable ? 30 : 11));
}

QPainterPath TabStripLayout::topOutline(const QRectF& r, double radius)
{
    const QRectF q = r.adjusted(0.5, 0.5, -0.5, -0.5);
    const double R = std::max(0.0, std::min({q.width() * 0.5, radius, q.height()}));
    QPainterPath path(QPointF(q.left(), r.bottom()));
    path.lineTo(q.left(), q.top() + R);
    // Qt's arcs turn counter-clockwise on screen with y down; these sweeps are the quarter circles from π to 3π/2
    // and from 3π/2 to 0 with the angle growing clockwise on screen.
    path.arcTo(QRectF(q.left(), q.top(), 2 * R, 2 * R), 180, -90);
    path.lineTo(q.right() - R, q.top());
    path.arcTo(QRectF(q.right() - 2 * R, q.top(), 2 * R, 2 * R), 90, -90);
    path.lineTo(q.right(), r.bottom());
    return path;
}

std::optional<QRectF> TabSeamCover::rect(bool active, int index, int count, double width)
{
    if (!active || index < 0 || index >= count || width - 2 <= 0)
        return std::nullopt;
    return QRectF(1, TabStripLayout::kChipHeight, width - 2, 1);
}

bool FloatingCanvas::squareTopLeading(bool tabStripShows, int activeTabIndex)
{
    return tabStripShows && activeTabIndex == 0;
}

QPainterPath FloatingCanvas::shape(const QRectF& r, bool tabStripShows, int activeTabIndex)
{
    const double R = std::min({kRadius, r.width() / 2, r.height() / 2});
    const double tl = squareTopLeading(tabStripShows, activeTabIndex) ? 0 : R;
    QPainterPath p(QPointF(r.left() + tl, r.top()));
    p.lineTo(r.right() - R, r.top());
    p.arcTo(QRectF(r.right() - 2 * R, r.top(), 2 * R, 2 * R), 90, -90);
    p.lineTo(r.right(), r.bottom() - R);
    p.arcTo(QRectF(r.right() - 2 * R, r.bottom() - 2 * R, 2 * R, 2 * R), 0, -90);
    p.lineTo(r.left() + R, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * R, 2 * R, 2 * R), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

double FloatingCanvas::topHighlightOpacity(bool isDark)
{
    return isDark ? 0.03 : 0;
}

} // namespace tollvane
