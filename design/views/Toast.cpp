#include "design/views/Toast.h"
#include "design/Brand.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tollvane {

namespace {

constexpr int outer = 4; // leading, trailing and top margin; the shadow lies in it
constexpr int shadow = 4;
constexpr int stripe = 5;
constexpr int spacing = 10;
constexpr int glyph = 14;

QColor styleColor(ToastStyle style)
{
    switch (style) {
    case ToastStyle::success:
        return Brand::mint();
    case ToastStyle::info:
        return Brand::pond();
    case ToastStyle::warning:
        return Brand::coral();
    }
    return Brand::pond();
}

QFont toastFont()
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The status glyphs, drawn: a tick or an "i" in a disc, or "!" in a triangle.
void drawGlyph(QPainter& p, ToastStyle style, const QRectF& r)
{
    const QColor color = styleColor(style);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPen mark(Brand::paper(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (style == ToastStyle::warning) {
        QPainterPath triangle;
        triangle.moveTo(r.center().x(), r.top());
        triangle.lineTo(r.right(), r.bottom());
        triangle.lineTo(r.left(), r.bottom());
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.setPen(mark);
        p.drawLine(
            QPointF(r.center().x(), r.top() + r.height() * 0.35), QPointF(r.center().x(), r.top() + r.height() * 0.65));
        p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.82));
        return;
    }
    p.drawEllipse(r);
    p.setPen(mark);
    if (style == ToastStyle::success) {
        p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52),
            QPointF(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68),
            QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.36)}));
    } else {
        p.drawLine(
            QPointF(r.center().x(), r.top() + r.height() * 0.45), QPointF(r.center().x(), r.top() + r.height() * 0.75));
        p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.27));
    }
}

} // namespace

ToastView::ToastView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ToastView::setMessage(const ToastMessage& message)
{
    m_message = message;
    updateGeometry();
    update();
}

// Text column: after the stripe, the glyph and their spacing; 12 before the trailing edge of the card.
QRect ToastView::textRect(int width) const
{
    const int left = outer + stripe + spacing + glyph + spacing;
    const int right = width - outer - 12 - spacing; // the spacer keeps one spacing before the padding
    const QFontMetrics metrics(toastFont());
    const QRect bound
        = metrics.boundingRect(QRect(0, 0, std::max(1, right - left), 10000), Qt::TextWordWrap, m_message.text);
    return QRect(left, outer + 10, std::max(1, right - left), bound.height());
}

int ToastView::heightForWidth(int width) const
{
    return textRect(width).bottom() + 1 + 10 + shadow;
}

QSize ToastView::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect text = textRect(width());
    const QRectF card(outer, outer, width() - 2 * outer - shadow, text.bottom() + 1 + 10 - outer);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);

    p.fillPath(shape.translated(shadow, shadow), Brand::ink());
    p.fillPath(shape, Brand::paper());
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(card.left(), card.top(), stripe, card.height()), styleColor(m_message.style));
    p.restore();
    drawGlyph(
        p, m_message.style, QRectF(card.left() + stripe + spacing, card.center().y() - glyph / 2.0, glyph, glyph));
    p.setFont(toastFont());
    p.setPen(Brand::ink());
    p.drawText(text, Qt::TextWordWrap | Qt::AlignVCenter, m_message.text);
    // The border is stroked inside the edge.
    QPainterPath inner;
    inner.addRoundedRect(card.adjusted(1.25, 1.25, -1.25, -1.25), 8.75, 8.75);
    p.strokePath(inner, QPen(Brand::ink(), 2.5));
}

void ToastView::mousePressEvent(QMouseEvent*)
{
    emit tapped(); // the whole rectangle, margin and shadow included
}

ToastHost::ToastHost(QWidget* host, int durationMs)
    : QObject(host)
    , m_host(host)
    , m_view(new ToastView(host))
    , m_timer(new QTimer(this))
{
    m_view->hide();
    m_timer->setSingleShot(true);
    m_timer->setInterval(durationMs);
    connect(m_timer, &QTimer::timeout, this, [this] { setMessage(std::nullopt); });
    connect(m_view, &ToastView::tapped, this, [this] { setMessage(std::nullopt); });
    host->installEventFilter(this);
}

void ToastHost::setMessage(const std::optional<ToastMessage>& message)
{
    if (message == m_message)
        return; // the same toast keeps its wait
    m_message = message;
    if (m_message) {
        m_view->setMessage(*m_message);
        place();
        m_view->show();
        m_view->raise();
        m_timer->start();
    } else {
        m_timer->stop();
        m_view->hide();
    }
    emit messageChanged();
}

void ToastHost::place()
{
    const int width = std::min(m_host->width(), 480);
    m_view->setGeometry((m_host->width() - width) / 2, 0, width, m_view->heightForWidth(width));
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_message)
        place();
    return false;
}

} // namespace tollvane
