#include "window/chrome/views/ChromeSymbols.h"

namespace tollvane::ChromeSymbols {

void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color, double pointSize)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = pointSize * 0.8;
    const QRectF g(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    p.setPen(QPen(color, std::max(1.0, pointSize / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("xmark")) {
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.topRight(), g.bottomLeft());
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(g.center().x(), g.top()), QPointF(g.center().x(), g.bottom()));
        p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
    } else if (name == QLatin1String("chevron.down")) {
        p.drawPolyline(QPolygonF({QPointF(g.left(), g.top() + s * 0.3), QPointF(g.center().x(), g.top() + s * 0.75),
            QPointF(g.right(), g.top() + s * 0.3)}));
    } else if (name == QLatin1String("magnifyingglass")) {
        p.drawEllipse(QRectF(g.left(), g.top(), s * 0.7, s * 0.7));
        p.drawLine(QPointF(g.left() + s * 0.6, g.top() + s * 0.6), g.bottomRight());
    } else if (name == QLatin1String("square.and.pencil")) {
        p.drawPolyline(QPolygonF({QPointF(g.left() + s * 0.5, g.top() + s * 0.1), QPointF(g.left(), g.top() + s * 0.1),
            g.bottomLeft(), QPointF(g.right() - s * 0.1, g.bottom()), QPointF(g.right() - s * 0.1, g.top() + s * 0.5)}));
        p.drawLine(QPointF(g.left() + s * 0.4, g.top() + s * 0.6), g.topRight());
    } else if (name == QLatin1String("checkmark")) {
        p.drawPolyline(QPolygonF({QPointF(g.left(), g.center().y()), QPointF(g.left() + s * 0.35, g.bottom() - s * 0.15),
            g.topRight()}));
    } else if (name == QLatin1String("mic")) {
        p.drawRoundedRect(QRectF(g.center().x() - s * 0.17, g.top(), s * 0.34, s * 0.6), s * 0.17, s * 0.17);
        p.drawArc(QRectF(g.left() + s * 0.15, g.top() + s * 0.2, s * 0.7, s * 0.55), 180 * 16, 180 * 16);
        p.drawLine(QPointF(g.center().x(), g.top() + s * 0.75), QPointF(g.center().x(), g.bottom()));
    } else if (name == QLatin1String("stop.fill")) {
        p.setBrush(color);
        p.drawRoundedRect(g.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15), s * 0.1, s * 0.1);
    } else if (name == QLatin1String("video")) {
        p.drawRoundedRect(QRectF(g.left(), g.top() + s * 0.2, s * 0.65, s * 0.6), s * 0.1, s * 0.1);
        p.drawPolygon(QPolygonF({QPointF(g.left() + s * 0.7, g.center().y()), QPointF(g.right(), g.top() + s * 0.25),
            QPointF(g.right(), g.bottom() - s * 0.25)}));
    } else if (name == QLatin1String("sidebar.leading")) {
        p.drawRoundedRect(g.adjusted(0, s * 0.1, 0, -s * 0.1), s * 0.12, s * 0.12);
        p.drawLine(QPointF(g.left() + s * 0.35, g.top() + s * 0.1), QPointF(g.left() + s * 0.35, g.bottom() - s * 0.1));
    } else if (name == QLatin1String("doc") || name == QLatin1String("doc.text")) {
        // A page with a folded corner; the note's page carries lines of text.
        const double l = g.left() + s * 0.15, r = g.right() - s * 0.15, fold = s * 0.28;
        p.drawPolygon(QPolygonF({QPointF(l, g.top()), QPointF(r - fold, g.top()), QPointF(r, g.top() + fold),
            QPointF(r, g.bottom()), QPointF(l, g.bottom())}));
        if (name == QLatin1String("doc.text"))
            for (const double y : {0.45, 0.62, 0.79})
                p.drawLine(QPointF(l + s * 0.17, g.top() + s * y), QPointF(r - s * 0.17, g.top() + s * y));
    } else if (name == QLatin1String("list.bullet")) {
        for (const double y : {0.15, 0.5, 0.85}) {
            p.drawPoint(QPointF(g.left() + s * 0.08, g.top() + s * y));
            p.drawLine(QPointF(g.left() + s * 0.32, g.top() + s * y), QPointF(g.right(), g.top() + s * y));
        }
    } else if (name == QLatin1String("sparkles")) {
        // A four-pointed star.
        const QPointF c = g.center();
        const double a = s / 2, b = s * 0.12;
        p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - a), QPointF(c.x() + b, c.y() - b), QPointF(c.x() + a, c.y()),
            QPointF(c.x() + b, c.y() + b), QPointF(c.x(), c.y() + a), QPointF(c.x() - b, c.y() + b),
            QPointF(c.x() - a, c.y()), QPointF(c.x() - b, c.y() - b)}));
    } else {
        p.setBrush(color);
        p.drawEllipse(g.center(), s / 6, s / 6);
    }
    p.restore();
}

} // namespace tollvane::ChromeSymbols
