#include "tasks/views/ActionItemRowGeometry.h"

#include <algorithm>

namespace tollvane {

ActionItemRowGeometry ActionItemRowGeometry::of(const Input& in)
{
    ActionItemRowGeometry g;
    const QRectF r = in.rect;
    const double pad = in.compact ? 12 : 16;
    const double left = r.left() + pad;
    const double right = r.right() - pad;
    const double cy = r.center().y();
    const auto slot = [cy](double x, double w, double h) { return QRectF(x, cy - h / 2, w, h); };

    g.priority = slot(left, 14, 14);
    g.checkbox = slot(g.priority.right() + spacing, 16, 16);
    const double dueWidth = std::max(in.compact ? 44.0 : 52.0, in.dueTextWidth);
    g.due = slot(right - dueWidth, dueWidth, r.height());
    double sourceWidth = std::min(in.compact ? 96.0 : 220.0, 10 + 4 + in.sourceTextWidth);
    const double titleLeft = g.checkbox.right() + spacing;
    if (in.compact) {
        // A board column is narrow: the source gives way before the title is cut below a readable width, and
        // goes altogether when what is left of it would show little more than its symbol.
        const double chipPart = in.chipWidth > 0 ? in.chipWidth + spacing : 0;
        const double keep = std::min(in.titleWidth, minimumCompactTitle);
        const double room = g.due.left() - spacing - titleLeft - chipPart - keep - spacing;
        sourceWidth = std::min(sourceWidth, std::max(0.0, room));
        if (sourceWidth < minimumCompactSource)
            sourceWidth = 0;
    }
    g.source = sourceWidth > 0 ? slot(g.due.left() - spacing - sourceWidth, sourceWidth, r.height())
                               : slot(g.due.left(), 0, r.height());
    double titleEnd = sourceWidth > 0 ? g.source.left() - spacing : g.due.left() - spacing;
    if (!in.compact) {
        g.hint = slot(titleEnd - in.hintWidth, in.hintWidth, r.height());
        titleEnd = g.hint.left() - spacing;
    }
    const double room = std::max(0.0, titleEnd - titleLeft);
    // The chip keeps its width; the title gives way.
    const double chipWidth = std::min(in.chipWidth, room);
    const double titleRoom = std::max(0.0, room - (chipWidth > 0 ? chipWidth + spacing : 0));
    g.title = slot(titleLeft, std::min(in.titleWidth, titleRoom), r.height());
    if (chipWidth > 0)
        g.chip = slot(g.title.right() + spacing, chipWidth, 18);
    return g;
}

ActionItemRowGeometry::Hit ActionItemRowGeometry::hit(const QPointF& at, bool hovered, bool cancelled) const
{
    // The checkbox answers a little beyond its 16 points, as far as the gaps beside it.
    if (!cancelled && checkbox.adjusted(-4, -6, 4, 6).contains(at))
        return Hit::checkbox;
    if (hovered && !hint.isEmpty() && hint.contains(at))
        return Hit::openNote;
    if (source.contains(at))
        return Hit::source;
    return Hit::row;
}

} // namespace tollvane
