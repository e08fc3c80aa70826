#include "vault/notes/NoteOpenSkeletonView.h"

#include <QEasingCurve>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace tollvane {

double NoteOpenSkeletonMetrics::lineHeight()
{
    QFont font;
    font.setPointSizeF(16);
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

QList<QRectF> NoteOpenSkeletonMetrics::lineRects()
{
    QList<QRectF> rects;
    const double height = lineHeight();
    double y = top;
    for (double fraction : widthFractions) {
        rects << QRectF(left, y, baseWidth * fraction, height);
        y += height + lineSpacing;
    }
    return rects;
}

std::array<double, 3> NoteOpenShimmer::locations(double progress)
{
    const double shift = 2.0 * progress;
    return {-1.0 + shift, -0.5 + shift, 0.0 + shift};
}

NoteOpenSkeletonView::NoteOpenSkeletonView(bool animated, QWidget* parent)
    : QWidget(parent)
    , m_animated(animated)
{
    setObjectName(QStringLiteral("note-open-skeleton"));
    setAccessibleName(QStringLiteral("Loading note"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (m_animated) {
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(NoteOpenShimmer::durationMs);
        QEasingCurve easeInOut(QEasingCurve::BezierSpline);
        easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        m_sweep->setEasingCurve(easeInOut);
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toDouble();
            update();
        });
        m_sweep->start();
    }
}

void NoteOpenSkeletonView::setVeil(std::optional<double> opacity)
{
    if (opacity == m_veil)
        return;
    m_veil = opacity;
    setAttribute(Qt::WA_TransparentForMouseEvents, opacity.has_value());
    update();
}

void NoteOpenSkeletonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_veil) {
        // The page's colour at the veil's opacity over the editor beneath is the editor at the opposite opacity
        // over the page: the same cross-fade, without drawing the editor anywhere but where it stands.
        painter.setOpacity(std::clamp(*m_veil, 0.0, 1.0));
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    const QColor secondary = palette().color(QPalette::WindowText);
    const auto withAlpha = [&](double alpha) {
        QColor c = secondary;
        c.setAlphaF(alpha);
        return c;
    };
    QPainterPath bars;
    for (const QRectF& rect : NoteOpenSkeletonMetrics::lineRects())
        bars.addRoundedRect(rect, NoteOpenSkeletonMetrics::cornerRadius, NoteOpenSkeletonMetrics::cornerRadius);
    if (!m_animated) {
        painter.fillPath(bars, withAlpha(0.12));
        emit painted();
        return;
    }
    // The gradient runs across the view's width at mid-height; its stops move with the sweep and the bars mask it.
    const double width = std::max(1, this->width());
    const auto at = NoteOpenShimmer::locations(m_progress);
    QLinearGradient gradient(at[0] * width, height() / 2.0, at[2] * width, height() / 2.0);
    gradient.setColorAt(0.0, withAlpha(0.08));
    gradient.setColorAt(0.5, withAlpha(0.18));
    gradient.setColorAt(1.0, withAlpha(0.08));
    gradient.setSpread(QGradient::PadSpread);
    painter.fillPath(bars, gradient);
    emit painted();
}

} // namespace tollvane
