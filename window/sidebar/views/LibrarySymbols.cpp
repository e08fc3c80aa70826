#include "window/sidebar/views/LibrarySymbols.h"

#include <QPainterPath>
#include <QWidget>
#include <QtMath>

namespace tollvane::LibrarySymbols {

void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(box.width(), box.height());
    const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, std::max<qreal>(1.0, s / 11.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    if (name == QLatin1String("mic")) {
        p.drawRoundedRect(QRectF(at(0.36, 0.08), at(0.64, 0.6)), s * 0.14, s * 0.14);
        p.drawArc(QRectF(at(0.22, 0.28), at(0.78, 0.76)), 180 * 16, 180 * 16);
        p.drawLine(at(0.5, 0.76), at(0.5, 0.92));
    } else if (name == QLatin1String("video")) {
        p.drawRoundedRect(QRectF(at(0.06, 0.26), at(0.66, 0.74)), s * 0.08, s * 0.08);
        QPainterPath lens;
        lens.moveTo(at(0.7, 0.44));
        lens.lineTo(at(0.94, 0.3));
        lens.lineTo(at(0.94, 0.7));
        lens.lineTo(at(0.7, 0.56));
        p.drawPath(lens);
    } else if (name == QLatin1String("checkmark.square")) {
        p.drawRoundedRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)), s * 0.14, s * 0.14);
        p.drawPolyline(QList<QPointF> {at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)});
    } else if (name == QLatin1String("note.text")) {
        p.drawRoundedRect(QRectF(at(0.14, 0.08), at(0.86, 0.92)), s * 0.1, s * 0.1);
        for (qreal y : {0.32, 0.5, 0.68})
            p.drawLine(at(0.3, y), at(0.7, y));
    } else if (name == QLatin1String("tag")) {
        // A luggage tag: the square end at the bottom right, the point at the top left, a hole near the point.
        QPainterPath tag;
        tag.moveTo(at(0.12, 0.12));
        tag.lineTo(at(0.5, 0.12));
        tag.lineTo(at(0.9, 0.52));
        tag.lineTo(at(0.52, 0.9));
        tag.lineTo(at(0.12, 0.5));
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(at(0.33, 0.33), s * 0.06, s * 0.06);
    } else if (name == QLatin1String("iphone")) {
        p.drawRoundedRect(QRectF(at(0.28, 0.06), at(0.72, 0.94)), s * 0.1, s * 0.1);
        p.drawLine(at(0.44, 0.16), at(0.56, 0.16));
    } else if (name == QLatin1String("folder")) {
        QPainterPath f;
        f.moveTo(at(0.08, 0.28));
        f.lineTo(at(0.38, 0.28));
        f.lineTo(at(0.46, 0.36));
        f.lineTo(at(0.92, 0.36));
        f.lineTo(at(0.92, 0.82));
        f.lineTo(at(0.08, 0.82));
        f.closeSubpath();
        p.drawPath(f);
    } else if (name == QLatin1String("clock")) {
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        p.drawPolyline(QList<QPointF> {at(0.5, 0.26), at(0.5, 0.5), at(0.68, 0.6)});
    } else if (name == QLatin1String("rectangle.3.group")) {
        p.drawRoundedRect(QRectF(at(0.06, 0.14), at(0.94, 0.44)), s * 0.06, s * 0.06);
        p.drawRoundedRect(QRectF(at(0.06, 0.56), at(0.46, 0.86)), s * 0.06, s * 0.06);
        p.drawRoundedRect(QRectF(at(0.54, 0.56), at(0.94, 0.86)), s * 0.06, s * 0.06);
    } else if (name == QLatin1String("arrow.up.arrow.down")) {
        p.drawLine(at(0.32, 0.14), at(0.32, 0.86));
        p.drawPolyline(QList<QPointF> {at(0.16, 0.3), at(0.32, 0.14), at(0.48, 0.3)});
        p.drawLine(at(0.68, 0.14), at(0.68, 0.86));
        p.drawPolyline(QList<QPointF> {at(0.52, 0.7), at(0.68, 0.86), at(0.84, 0.7)});
    } else {
        p.setBrush(color);
        p.drawEllipse(b.center(), s * 0.12, s * 0.12);
    }
    p.restore();
}

namespace {

class SymbolView final : public QWidget {
public:
    SymbolView(QString name, double points, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_color(std::move(color))
    {
        setFixedSize(qCeil(points), qCeil(points));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint(p, m_name, QRectF(rect()), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

QWidget* view(const QString& name, double points, const QColor& color, QWidget* parent)
{
    auto* v = new SymbolView(name, points, color, parent);
    v->setObjectName(name + QStringLiteral("Symbol"));
    return v;
}

} // namespace tollvane::LibrarySymbols
