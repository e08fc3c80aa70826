#include "design/FlowLayout.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

QSizeF FlowLayout::sizeThatFits(double proposedWidth, const QList<QSizeF>& sizes) const
{
    double x = 0, y = 0, h = 0;
    for (const QSizeF& s : sizes) {
        if (proposedWidth < x + s.width() && x > 0) {
            y += lineSpacing + h;
            h = 0;
            x = 0;
        }
        x += s.width() + spacing;
        h = std::max(h, s.height());
    }
    if (std::isinf(proposedWidth))
        return {x, y + h};
    return {proposedWidth, y + h};
}

QList<QPointF> FlowLayout::place(const QPointF& origin, double width, const QList<QSizeF>& sizes) const
{
    QList<QPointF> out;
    double x = origin.x(), y = origin.y(), h = 0;
    for (const QSizeF& s : sizes) {
        if (x + s.width() > origin.x() + width && x > origin.x()) {
            x = origin.x();
            y += lineSpacing + h;
            h = 0;
        }
        out.append({x, y});
        h = std::max(h, s.height());
        x += s.width() + spacing;
    }
    return out;
}

} // namespace tollvane
