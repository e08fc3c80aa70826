#include "tasks/views/TaskRowPieces.h"

#include "design/L10n.h"
#include "design/QuietPal.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace tollvane {

QFont ActionItemsPaint::font(double points, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QColor ActionItemsPaint::faded(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPainterPath ActionItemsPaint::rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void ActionItemsPaint::card(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& edge)
{
    const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rounded(inside, radius), fill);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(inside, radius));
    painter.restore();
}

QPainterPath QuietToolbarGlyph::path(Kind kind, double scale)
{
    const auto p = [scale](double x, double y) { return QPointF(x * scale, y * scale); };
    QPainterPath path;
    const auto segment = [&](double x1, double y1, double x2, double y2) {
        path.moveTo(p(x1, y1));
        path.lineTo(p(x2, y2));
    };
    switch (kind) {
    case Kind::funnel:
        path.moveTo(p(2.5, 3.5));
        path.lineTo(p(13.5, 3.5));
        path.lineTo(p(9.5, 8.5));
        path.lineTo(p(9.5, 13));
        path.lineTo(p(6.5, 11.5));
        path.lineTo(p(6.5, 8.5));
        path.closeSubpath();
        break;
    case Kind::sliders:
        segment(2.5, 5, 8.5, 5);
        segment(11.6, 5, 13.5, 5);
        segment(2.5, 11, 4.5, 11);
        segment(7.6, 11, 13.5, 11);
        path.addEllipse(QRectF(p(8.4, 3.4), p(11.6, 6.6)));
        path.addEllipse(QRectF(p(4.4, 9.4), p(7.6, 12.6)));
        break;
    case Kind::list:
        for (double y : {4.5, 8.0, 11.5}) {
            segment(6, y, 13.5, y);
            segment(2.5, y, 2.51, y); // a dot under the round cap
        }
        break;
    case Kind::board:
        path.addRoundedRect(QRectF(p(2.5, 3), p(7, 13)), scale, scale);
        path.addRoundedRect(QRectF(p(9, 3), p(13.5, 9)), scale, scale);
        break;
    }
    return path;
}

void QuietToolbarGlyph::paint(QPainter& painter, Kind kind, const QRectF& frame, const QColor& color)
{
    const double scale = std::min(frame.width(), frame.height()) / 16.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame.topLeft());
    QPen pen(color, 1.6 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(kind, scale));
    painter.restore();
}

QPainterPath QuietSparkleShape::path(const QRectF& rect)
{
    const double s = rect.width() / 16.0;
    const QPointF points[] = {{8, 2.5}, {9.3, 5.7}, {12.5, 7}, {9.3, 8.3}, {8, 11.5}, {6.7, 8.3}, {3.5, 7}, {6.7, 5.7}};
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const QPointF at(rect.left() + points[i].x() * s, rect.top() + points[i].y() * s);
        i == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QString QuietAgentChip::text()
{
    return L10n::string(QStringLiteral("library.note.agent_pill"), QStringLiteral("Library"), QStringLiteral("Agent"));
}

QString QuietAgentChip::tooltip()
{
    return L10n::string(QStringLiteral("library.note.created_by_agent"), QStringLiteral("Library"),
        QStringLiteral("Created by an agent"));
}

QFont QuietAgentChip::font(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(11);
    f.setWeight(QFont::Medium);
    return f;
}

double QuietAgentChip::width(const QString& text, const QFont& base)
{
    return 7 + 10 + 4 + QFontMetricsF(font(base)).horizontalAdvance(text) + 7;
}

void QuietAgentChip::paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& base, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = pal.grape;
    wash.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    const QRectF spark(rect.left() + 7, rect.center().y() - 5, 10, 10);
    QPen pen(pal.grape, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(QuietSparkleShape::path(spark));
    painter.setFont(font(base));
    painter.setPen(pal.grape);
    painter.drawText(QRectF(spark.right() + 4, rect.top(), rect.right() - spark.right() - 4, rect.height()),
        Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
}

QString TaskRowFocusTarget::label(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral(", "));
}

} // namespace tollvane
