#include "design/views/BrutalistButton.h"
#include "design/Brutal.h"

#include <QPainter>

namespace tollvane {

namespace {

constexpr qreal kRaisedShadow = 3;

} // namespace

BrutalistButton::BrutalistButton(
    const QString& text, const QColor& fill, const QColor& textColor, const QColor& chrome, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(fill)
    , m_textColor(textColor)
    , m_chrome(chrome)
{
    setText(text);
    QFont face;
    face.setPixelSize(14);
    face.setWeight(QFont::Black);
    setFont(face);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BrutalistButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 40, fontMetrics().height() + 22 + int(kRaisedShadow)};
}

void BrutalistButton::setBusy(bool busy)
{
    m_busy = busy;
    update();
}

void BrutalistButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF face = QRectF(rect()).adjusted(0, 0, -kRaisedShadow, -kRaisedShadow);
    Brutal brutal;
    brutal.shape.cornerRadius = 12;
    brutal.fill = isDown() ? m_fill.darker(110) : m_fill;
    brutal.ink = m_chrome;
    brutal.offset = kRaisedShadow;
    brutal.behind(p, face);
    brutal.over(p, face);
    p.setPen(m_textColor);
    p.setFont(font());
    const QString label = m_busy ? QStringLiteral("\u2026 ") + text() : text();
    p.drawText(face, Qt::AlignCenter, label);
}

} // namespace tollvane
