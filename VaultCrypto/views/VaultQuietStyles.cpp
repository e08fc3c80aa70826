#include "VaultCrypto/views/VaultQuietStyles.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tollvane {

namespace {

QPainterPath roundedInside(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(qRound(points));
    font.setWeight(weight);
    return font;
}

} // namespace

VaultQuietPrimaryButton::VaultQuietPrimaryButton(const QString& text, ColorScheme scheme, QWidget* parent)
    : QPushButton(text, parent)
    , m_scheme(scheme)
{
    setFont(sized(font(), 13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void VaultQuietPrimaryButton::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

double VaultQuietPrimaryButton::opacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.45;
    return pressed ? 0.85 : 1.0;
}

QSize VaultQuietPrimaryButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 24, 30};
}

void VaultQuietPrimaryButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void VaultQuietPrimaryButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void VaultQuietPrimaryButton::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    const auto colors
        = QuietHover::colors(QuietHoverRole::primary, m_scheme, m_hovered, isEnabled(), pal.yellow, std::nullopt, false);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(isEnabled(), isDown()));
    p.fillPath(roundedInside(rect(), 6), colors.fill);
    p.setPen(QColor(20, 20, 20));
    p.setFont(font());
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter,
        fontMetrics().elidedText(text(), Qt::ElideRight, width() - 24));
}

VaultQuietField::VaultQuietField(ColorScheme scheme, QWidget* parent)
    : QLineEdit(parent)
    , m_scheme(scheme)
{
    setFrame(false);
    setFont(sized(font(), 13));
    setTextMargins(10, 0, 10, 0);
    setFixedHeight(30);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setScheme(scheme);
}

void VaultQuietField::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    const QuietPal pal(scheme);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, pal.ink);
    palette.setColor(QPalette::PlaceholderText, pal.placeholder);
    setPalette(palette);
    update();
}

QColor VaultQuietField::borderColor() const
{
    const QuietPal pal(m_scheme);
    return hasFocus() ? pal.yellow : pal.keyline;
}

void VaultQuietField::paintEvent(QPaintEvent* event)
{
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedInside(rect(), 6);
        p.fillPath(shape, pal.chrome);
        p.setPen(QPen(borderColor(), 1));
        p.drawPath(shape);
    }
    QLineEdit::paintEvent(event);
}

void VaultQuietField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    update();
}

void VaultQuietField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

VaultSpinner::VaultSpinner(ColorScheme scheme, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void VaultSpinner::showEvent(QShowEvent*)
{
    m_timer->start();
}

void VaultSpinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

void VaultSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QuietPal(m_scheme).soft, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

VaultPadlockGlyph::VaultPadlockGlyph(const QColor& color, int size, QWidget* parent, bool open)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
    , m_open(open)
{
    setFixedSize(size, size);
}

void VaultPadlockGlyph::paint(QPainter& p, const QRectF& r, const QColor& color, bool open)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = r.width();
    // The body, the lower half and a bit; the shackle, an arch over it.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(r.left() + w * 0.18, r.top() + w * 0.45, w * 0.64, w * 0.48), w * 0.08, w * 0.08);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, std::max(1.5, w * 0.11), Qt::SolidLine, Qt::FlatCap));
    // Open, the shackle rises and its right leg stands clear of the body.
    const double lift = open ? w * 0.1 : 0;
    const QRectF arch(r.left() + w * 0.31, r.top() + w * 0.12 - lift, w * 0.38, w * 0.5);
    p.drawArc(arch, 0, 180 * 16);
    p.drawLine(QPointF(arch.left(), arch.center().y()), QPointF(arch.left(), r.top() + w * 0.47));
    p.drawLine(QPointF(arch.right(), arch.center().y()),
        QPointF(arch.right(), open ? arch.center().y() + w * 0.06 : r.top() + w * 0.47));
    p.restore();
}

void VaultPadlockGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, rect(), m_color, m_open);
}

QPushButton* vaultQuietLinkButton(const QString& text, ColorScheme scheme, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(sized(button->font(), 12.5));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px; color: %1; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(QuietPal(scheme).soft.name(QColor::HexArgb), QuietPal(scheme).faint.name(QColor::HexArgb)));
    return button;
}

} // namespace tollvane
