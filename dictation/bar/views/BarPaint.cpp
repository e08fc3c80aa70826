#include "dictation/bar/views/BarPaint.h"
#include "design/Brand.h"
#include "dictation/bar/BarMotion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tollvane {

namespace {

QColor stateColor(const BarState& state)
{
    using K = BarState::Kind;
    switch (state.kind) {
    case K::idle:
        return Brand::sky();
    case K::listening:
    case K::recovered:
    case K::captured:
        return Brand::mint();
    case K::transcribing:
        return Brand::yellow();
    case K::cleaning:
        return Brand::grape();
    case K::meetingDetected:
        return Brand::pond();
    case K::attention:
        return Brand::coral();
    case K::offer:
    case K::downloading:
        return Brand::sky();
    }
    return Brand::sky();
}

// A stroke drawn inside `rect`'s outline, as the bar's borders are.
void innerStrokeEllipse(QPainter& p, const QRectF& rect, double width, const QColor& color)
{
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void star(QPainterPath& path, const QPointF& c, double r)
{
    // A four-pointed sparkle: points on the axes, pinched in between.
    const double pinch = r * 0.28;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + pinch, c.y() - pinch, c.x() + r, c.y());
    path.quadTo(c.x() + pinch, c.y() + pinch, c.x(), c.y() + r);
    path.quadTo(c.x() - pinch, c.y() + pinch, c.x() - r, c.y());
    path.quadTo(c.x() - pinch, c.y() - pinch, c.x(), c.y() - r);
    path.closeSubpath();
}

} // namespace

QFont BarPaint::font(double size, QFont::Weight weight, bool monospaced)
{
    QFont f = monospaced ? QFont(QStringLiteral("monospace")) : QFont();
    if (monospaced)
        f.setStyleHint(QFont::Monospace);
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    return f;
}

void BarPaint::stateDot(QPainter& p, const QPointF& topLeft, const BarState& state, double t)
{
    using K = BarState::Kind;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(topLeft, QSizeF(stateDotSide, stateDotSide));
    const QColor color = stateColor(state);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(disc);
    switch (state.kind) {
    case K::idle:
    case K::listening:
        mark(p, disc);
        break;
    case K::transcribing:
        symbol(p, QStringLiteral("waveform"), disc.adjusted(9, 9, -9, -9), Brand::ink());
        break;
    case K::cleaning:
        symbol(p, QStringLiteral("sparkles"), disc.adjusted(9, 9, -9, -9), Brand::ink());
        break;
    case K::recovered:
    case K::captured:
        symbol(p, QStringLiteral("checkmark.circle.fill"), disc.adjusted(9, 9, -9, -9), Brand::ink());
        break;
    case K::meetingDetected:
        symbol(p, QStringLiteral("person.wave.2.fill"), disc.adjusted(8, 9, -8, -9), Brand::ink());
        break;
    case K::attention:
        symbol(p, QStringLiteral("exclamationmark.triangle.fill"), disc.adjusted(8, 8, -8, -9), Brand::ink());
        break;
    case K::offer:
    case K::downloading:
        symbol(p, QStringLiteral("arrow.down.to.line"), disc.adjusted(9, 8, -9, -9), Brand::ink());
        break;
    }
    innerStrokeEllipse(p, disc, 2.5, Brand::ink());
    if (!state.is(K::idle)) {
        // The pip breathes between 0.4 and 1, bottom right, 2 points out.
        const double opacity = 0.4 + 0.6 * BarMotion::repeatingSwing(t, 0.6, 0);
        const QRectF pip(disc.right() - 11 + 2, disc.bottom() - 11 + 2, 11, 11);
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(pip);
        innerStrokeEllipse(p, pip, 1.5, Brand::ink());
        p.setOpacity(1);
    }
    p.restore();
}

void BarPaint::workingDots(QPainter& p, const QPointF& leftCentre, double t)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double swing = BarMotion::repeatingSwing(t, 0.5, i * 0.16);
        QColor ink = Brand::ink();
        ink.setAlphaF(0.3 + 0.7 * swing);
        p.setBrush(ink);
        p.drawEllipse(QRectF(leftCentre.x() + i * (6 + 3.5), leftCentre.y() - 3, 6, 6));
    }
    p.restore();
}

QSizeF BarPaint::keycapSize(const QString& label)
{
    const QFontMetricsF metrics(font(12, QFont::Black));
    return {metrics.horizontalAdvance(label) + 14, metrics.height() + 5};
}

void BarPaint::keycap(QPainter& p, const QPointF& topLeft, const QString& label)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft, keycapSize(label));
    p.fillPath(roundedPath(box, 6), Brand::yellow());
    p.setPen(QPen(Brand::ink(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(box.adjusted(1, 1, -1, -1), 5));
    p.setFont(font(12, QFont::Black));
    p.setPen(Brand::ink());
    p.drawText(box, Qt::AlignCenter, label);
    p.restore();
}

void BarPaint::waveBars(QPainter& p, const QPointF& leftCentre, double level, double t)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::ink());
    for (int i = 0; i < 5; ++i) {
        const double h = BarMotion::waveBarHeight(level, BarMotion::repeatingSwing(t, 0.45, i * 0.1));
        const QRectF bar(leftCentre.x() + i * (3.5 + 3), leftCentre.y() - h / 2, 3.5, h);
        p.drawRoundedRect(bar, 1.75, 1.75);
    }
    p.restore();
}

void BarPaint::callSourceBadge(QPainter& p, const QPointF& topLeft, CallSource source)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(topLeft, QSizeF(callSourceBadgeSide, callSourceBadgeSide));
    p.fillPath(roundedPath(box, 7), CallSourceInfo::color(source));
    symbol(p, CallSourceInfo::symbol(source), box.adjusted(6.5, 6.5, -6.5, -6.5), Qt::white);
    p.setPen(QPen(Brand::ink(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(box.adjusted(0.75, 0.75, -0.75, -0.75), 6.25));
    p.restore();
}

void BarPaint::mark(QPainter& p, const QRectF& box, const QColor& ink)
{
    // The mascot: an ink ring with a short tail and three voice strokes inside, read at a glance at 32 points.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height()) / 64.0;
    const QPointF o(box.center().x() - 32 * s, box.center().y() - 32 * s);
    auto at = [&](double x, double y) { return QPointF(o.x() + x * s, o.y() + y * s); };
    QPen pen(ink, 5 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(at(12, 12), QSizeF(38 * s, 38 * s)));
    p.drawLine(at(42, 42), at(52, 52));
    p.drawLine(at(23, 28), at(23, 34));
    p.drawLine(at(31, 22), at(31, 40));
    p.drawLine(at(39, 27), at(39, 35));
    p.restore();
}

void BarPaint::symbol(QPainter& p, const QString& name, const QRectF& b, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = b.width(), h = b.height();
    const QPointF c = b.center();
    const double line = std::max(1.5, std::min(w, h) / 7);
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("waveform")) {
        const double heights[] = {0.35, 0.7, 1.0, 0.6, 0.3};
        for (int i = 0; i < 5; ++i) {
            const double x = b.left() + w * (0.1 + 0.2 * i);
            p.drawLine(QPointF(x, c.y() - h * heights[i] / 2), QPointF(x, c.y() + h * heights[i] / 2));
        }
    } else if (name == QLatin1String("sparkles")) {
        QPainterPath path;
        star(path, QPointF(b.left() + w * 0.42, b.top() + h * 0.58), w * 0.42);
        star(path, QPointF(b.left() + w * 0.82, b.top() + h * 0.18), w * 0.2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(b);
        // The tick reads as knocked out of the disc.
        p.setPen(QPen(QColor(255, 255, 255), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(b.left() + w * 0.28, b.top() + h * 0.52);
        tick.lineTo(b.left() + w * 0.44, b.top() + h * 0.68);
        tick.lineTo(b.left() + w * 0.73, b.top() + h * 0.36);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else if (name == QLatin1String("person.wave.2.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(c.x() - w * 0.14, b.top(), w * 0.28, w * 0.28));
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - w * 0.24, b.top() + h * 0.45, w * 0.48, h * 0.55), w * 0.12, w * 0.12);
        p.drawPath(body);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (int side : {-1, 1}) {
            const QRectF arc(c.x() - w * 0.5, b.top() + h * 0.05, w, h * 0.55);
            p.drawArc(arc, side < 0 ? 150 * 16 : -30 * 16, 60 * 16);
        }
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath triangle;
        triangle.moveTo(c.x(), b.top());
        triangle.lineTo(b.right(), b.bottom());
        triangle.lineTo(b.left(), b.bottom());
        triangle.closeSubpath();
        p.setPen(QPen(color, line * 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(triangle);
        // The mark reads as knocked out of the triangle.
        p.setPen(QPen(QColor(255, 255, 255), line * 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), b.top() + h * 0.38), QPointF(c.x(), b.top() + h * 0.66));
        p.drawPoint(QPointF(c.x(), b.top() + h * 0.84));
    } else if (name == QLatin1String("arrow.down.to.line")) {
        // A download: an arrow onto a line.
        p.drawLine(QPointF(c.x(), b.top()), QPointF(c.x(), b.top() + h * 0.7));
        p.drawLine(QPointF(c.x() - w * 0.3, b.top() + h * 0.42), QPointF(c.x(), b.top() + h * 0.72));
        p.drawLine(QPointF(c.x() + w * 0.3, b.top() + h * 0.42), QPointF(c.x(), b.top() + h * 0.72));
        p.drawLine(QPointF(b.left() + w * 0.1, b.bottom()), QPointF(b.right() - w * 0.1, b.bottom()));
    } else if (name == QLatin1String("lock.fill")) {
        p.drawArc(QRectF(b.left() + w * 0.25, b.top(), w * 0.5, h * 0.6), 0, 180 * 16);
        p.drawLine(QPointF(b.left() + w * 0.25, b.top() + h * 0.3), QPointF(b.left() + w * 0.25, b.top() + h * 0.45));
        p.drawLine(QPointF(b.left() + w * 0.75, b.top() + h * 0.3), QPointF(b.left() + w * 0.75, b.top() + h * 0.45));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(b.left() + w * 0.1, b.top() + h * 0.42, w * 0.8, h * 0.58), 1.5, 1.5);
    } else if (name == QLatin1String("arrow.down.right.and.arrow.up.left")) {
        // Two arrows meeting in the middle: collapse.
        const QPointF tl(b.left() + w * 0.1, b.top() + h * 0.1), br(b.right() - w * 0.1, b.bottom() - h * 0.1);
        const QPointF in1(c.x() - w * 0.08, c.y() - h * 0.08), in2(c.x() + w * 0.08, c.y() + h * 0.08);
        p.drawLine(tl, in1);
        p.drawLine(br, in2);
        p.drawLine(in1, QPointF(in1.x() - w * 0.3, in1.y()));
        p.drawLine(in1, QPointF(in1.x(), in1.y() - h * 0.3));
        p.drawLine(in2, QPointF(in2.x() + w * 0.3, in2.y()));
        p.drawLine(in2, QPointF(in2.x(), in2.y() + h * 0.3));
    } else if (name == QLatin1String("bubble.left.and.bubble.right.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(b.left(), b.top(), w * 0.62, h * 0.5), 3, 3);
        p.drawRoundedRect(QRectF(b.left() + w * 0.38, b.top() + h * 0.42, w * 0.62, h * 0.5), 3, 3);
    } else if (name == QLatin1String("person.2.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {0.3, 0.7}) {
            p.drawEllipse(QRectF(b.left() + w * (x - 0.13), b.top() + h * 0.05, w * 0.26, w * 0.26));
            p.drawRoundedRect(QRectF(b.left() + w * (x - 0.2), b.top() + h * 0.45, w * 0.4, h * 0.5), 3, 3);
        }
    } else if (name == QLatin1String("video.fill") || name == QLatin1String("video.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(b.left(), b.top() + h * 0.22, w * 0.65, h * 0.56), 2, 2);
        QPainterPath lens;
        lens.moveTo(b.left() + w * 0.68, c.y());
        lens.lineTo(b.right(), b.top() + h * 0.22);
        lens.lineTo(b.right(), b.bottom() - h * 0.22);
        lens.closeSubpath();
        p.drawPath(lens);
    } else if (name == QLatin1String("gamecontroller.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(b.left(), b.top() + h * 0.2, w, h * 0.6), h * 0.3, h * 0.3);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(c, line, line);
    }
    p.restore();
}

} // namespace tollvane
