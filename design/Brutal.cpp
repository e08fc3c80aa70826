#include "design/Brutal.h"

#include <QPainter>
#include <QPainterPath>

namespace tollvane {

QPainterPath Brutal::Shape::path(const QRectF& rect) const
{
    QPainterPath p;
    const qreal radius = kind == Kind::capsule ? std::min(rect.width(), rect.height()) / 2
                                               : std::min(cornerRadius, std::min(rect.width(), rect.height()) / 2);
    p.addRoundedRect(rect, radius, radius);
    return p;
}

void Brutal::behind(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(shape.path(rect.translated(offset, offset)));
    painter.setBrush(fill);
    painter.drawPath(shape.path(rect));
    painter.restore();
}

void Brutal::over(QPainter& painter, const QRectF& rect) const
{
    // A pen centred on a path inset by half its width keeps the whole stroke inside the outline.
    const qreal half = borderWidth / 2;
    const QRectF inset = rect.adjusted(half, half, -half, -half);
    Shape inner = shape;
    inner.cornerRadius = std::max<qreal>(0, shape.cornerRadius - half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, borderWidth));
    painter.drawPath(inner.path(inset));
    painter.restore();
}

} // namespace tollvane
