#include "onboarding/views/OnboardingChrome.h"
#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/Pal.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

namespace {

constexpr qreal kShadow = 3;
constexpr qreal kBorder = 2.5;

QFont sized(qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// The face of a shape with its border inside the edge, over a hard shadow in `chrome`.
void paintRaised(QPainter& p, const QRectF& face, qreal radius, const QColor& fill, const QColor& chrome)
{
    Brutal brutal;
    brutal.shape.cornerRadius = radius;
    brutal.fill = fill;
    brutal.ink = chrome;
    brutal.offset = kShadow;
    brutal.behind(p, face);
    brutal.over(p, face);
}

} // namespace

QColor onboardingLinkColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? Brand::sky() : Brand::pond();
}

QLabel* onboardingLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& color, bool wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(sized(pixelSize, weight));
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// --- card

OnboardingCard::OnboardingCard(ColorScheme scheme, int inset, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row = new QHBoxLayout(this);
    // Room for the shadow on the right and below.
    m_row->setContentsMargins(inset, inset, inset + int(kShadow), inset + int(kShadow));
    m_row->setSpacing(12);
}

void OnboardingCard::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OnboardingCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_clickable && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void OnboardingCard::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRaised(p, QRectF(rect()).adjusted(0, 0, -kShadow, -kShadow), 10, pal.panel, pal.keyline);
}

// --- glyphs

OnboardingGlyph::OnboardingGlyph(Kind kind, const QColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_color(color)
{
    setFixedSize(size, size);
}

OnboardingGlyph* OnboardingGlyph::badge(int number, QWidget* parent)
{
    auto* glyph = new OnboardingGlyph(Kind::number, Brand::mint(), 26, parent);
    glyph->m_number = number;
    return glyph;
}

void OnboardingGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal w = r.width();
    const auto ring = [&](qreal width) {
        p.setPen(QPen(m_color, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    };
    const QPen mark(Qt::white, w * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (m_kind) {
    case Kind::check: {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(r);
        p.setPen(mark);
        QPainterPath tick;
        tick.moveTo(r.left() + w * 0.28, r.top() + w * 0.52);
        tick.lineTo(r.left() + w * 0.44, r.top() + w * 0.68);
        tick.lineTo(r.left() + w * 0.72, r.top() + w * 0.36);
        p.drawPath(tick);
        break;
    }
    case Kind::cross: {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(r);
        p.setPen(mark);
        const qreal a = w * 0.33;
        p.drawLine(QPointF(r.left() + a, r.top() + a), QPointF(r.right() - a, r.bottom() - a));
        p.drawLine(QPointF(r.right() - a, r.top() + a), QPointF(r.left() + a, r.bottom() - a));
        break;
    }
    case Kind::warning: {
        QPainterPath triangle;
        triangle.moveTo(r.center().x(), r.top());
        triangle.lineTo(r.right(), r.bottom());
        triangle.lineTo(r.left(), r.bottom());
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawPath(triangle);
        p.setPen(mark);
        p.drawLine(QPointF(r.center().x(), r.top() + w * 0.35), QPointF(r.center().x(), r.top() + w * 0.65));
        p.drawPoint(QPointF(r.center().x(), r.top() + w * 0.82));
        break;
    }
    case Kind::radioOn:
        ring(w * 0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(r.center(), w * 0.26, w * 0.26);
        break;
    case Kind::radioOff:
        ring(w * 0.1);
        break;
    case Kind::info: {
        ring(w * 0.1);
        p.setPen(QPen(m_color, w * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.center().x(), r.top() + w * 0.45), QPointF(r.center().x(), r.top() + w * 0.72));
        p.drawPoint(QPointF(r.center().x(), r.top() + w * 0.3));
        break;
    }
    case Kind::person: {
        ring(w * 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QPointF(r.center().x(), r.top() + w * 0.38), w * 0.14, w * 0.14);
        p.drawChord(QRectF(r.left() + w * 0.24, r.top() + w * 0.58, w * 0.52, w * 0.4), 0, 180 * 16);
        break;
    }
    case Kind::number: {
        p.setPen(QPen(Brand::ink(), 2));
        p.setBrush(m_color);
        p.drawEllipse(r);
        p.setPen(Brand::ink());
        p.setFont(sized(13, QFont::Black));
        p.drawText(r, Qt::AlignCenter, QString::number(m_number));
        break;
    }
    }
}

// --- primary button

OnboardingPrimaryButton::OnboardingPrimaryButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(sized(14.5, QFont::Black));
    setCursor(Qt::PointingHandCursor);
}

void OnboardingPrimaryButton::setArrow(bool arrow)
{
    m_arrow = arrow;
    updateGeometry();
    update();
}

QSize OnboardingPrimaryButton::sizeHint() const
{
    const int arrow = m_arrow ? 8 + 14 : 0;
    return {fontMetrics().horizontalAdvance(text()) + arrow + 40 + int(kShadow),
        fontMetrics().height() + 22 + int(kShadow)};
}

void OnboardingPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF face = QRectF(rect()).adjusted(0, 0, -kShadow, -kShadow);
    paintRaised(p, face, 12, isDown() ? Brand::yellow().darker(108) : Brand::yellow(), Brand::ink());
    p.setPen(Brand::ink());
    p.setFont(font());
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const qreal arrowWidth = m_arrow ? 12 : 0;
    const qreal total = textWidth + (m_arrow ? 8 + arrowWidth : 0);
    const qreal left = face.center().x() - total / 2;
    p.drawText(QRectF(left, face.top(), textWidth + 2, face.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_arrow) {
        const qreal x = left + textWidth + 8;
        const qreal y = face.center().y();
        p.setPen(QPen(Brand::ink(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(x, y), QPointF(x + arrowWidth, y));
        p.drawLine(QPointF(x + arrowWidth - 4.5, y - 4.5), QPointF(x + arrowWidth, y));
        p.drawLine(QPointF(x + arrowWidth - 4.5, y + 4.5), QPointF(x + arrowWidth, y));
    }
}

// --- dots

OnboardingProgressDots::OnboardingProgressDots(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OnboardingProgressDots::setDots(int count, int current)
{
    m_count = count;
    m_current = current;
    updateGeometry();
    update();
}

QSize OnboardingProgressDots::sizeHint() const
{
    return {m_count * 8 + std::max(0, m_count - 1) * 8, 8};
}

void OnboardingProgressDots::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor later = pal.soft;
    later.setAlphaF(0.25);
    for (int i = 0; i < m_count; ++i) {
        const QRectF dot(i * 16, 0, 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(i <= m_current ? Brand::yellow() : later);
        p.drawEllipse(dot);
        // The ring inside the circle.
        p.setPen(QPen(pal.keyline, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

} // namespace tollvane
