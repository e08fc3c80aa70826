#include "editor/inline/MenuPlacement.h"

#include <algorithm>

namespace tollvane {

MenuPlacement::Result MenuPlacement::place(const QRectF& anchor, const QRectF& line, QSizeF fitting,
    const QRectF& visible, std::optional<SlashMenuModel::MenuSide> lastSide)
{
    using Side = SlashMenuModel::MenuSide;
    const double cap = std::max(0.0, visible.height() - 16);
    const double tallest = std::min(cap, fitting.height());
    const double below = visible.bottom() - (line.bottom() + 4);
    const double above = (line.top() - 4) - visible.top();
    const bool fitsAbove = tallest <= above;
    const bool fitsBelow = tallest <= below;
    Side side = Side::below;
    if (lastSide == Side::above)
        side = fitsAbove || !fitsBelow ? Side::above : Side::below;
    else if (lastSide == Side::below)
        side = fitsAbove && !fitsBelow ? Side::above : Side::below;
    else
        side = !fitsBelow && above > below ? Side::above : Side::below;
    // A menu too tall for its side would cover the caret's line and the text beside it: it shrinks to the room
    // on that side and scrolls there, as long as that room holds a few rows.
    double h = tallest;
    const double room = side == Side::above ? above : below;
    if (h > room && room >= minimumRoom)
        h = room;
    const bool fits = h <= room;
    double top = side == Side::above ? (fits ? line.top() - 4 - h : visible.top())
                                     : (fits ? line.bottom() + 4 : visible.bottom() - h);
    top = std::clamp(top, visible.top(), std::max(visible.top(), visible.bottom() - h));
    // From the anchor's left edge, moved left only as far as the visible right edge asks and never left of the
    // visible left edge.
    const double left = std::min(anchor.left(), std::max(visible.left(), visible.right() - fitting.width()));
    Result r;
    r.frame = QRectF(left, top, fitting.width(), h);
    r.side = side;
    if (fitting.height() > h)
        r.maxHeight = h;
    return r;
}

} // namespace tollvane
