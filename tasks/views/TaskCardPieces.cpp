#include "tasks/views/TaskCardPieces.h"

#include "design/DesktopSymbol.h"
#include "tasks/views/TaskRowPieces.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tollvane {

void TaskCardPaint::card(QPainter& painter, const QRectF& card, const QuietPal& pal)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Black at half strength, blurred over 24 points and 16 down: stacked rings fading outwards.
    const QRectF shadow = card.translated(0, 16);
    for (int i = 12; i >= 1; --i) {
        const double grow = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, int(0.5 * 255 / 12.0 * (13 - i) / 6.5)));
        painter.drawPath(ActionItemsPaint::rounded(shadow.adjusted(-grow, -grow, grow, grow), 12 + grow));
    }
    painter.restore();
    ActionItemsPaint::card(painter, card, 12, pal.panelSub, pal.keyline);
}

void TaskCardPaint::symbol(QPainter& painter, const QRectF& frame, const QString& name, const QString& fallback,
    const QColor& color, double size)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = DesktopSymbol::pixmap(name, color, size, dpr);
    if (!pixmap.isNull()) {
        const QSizeF s = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        painter.drawPixmap(QPointF(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2), pixmap);
        return;
    }
    painter.save();
    painter.setPen(color);
    painter.setFont(ActionItemsPaint::font(size));
    painter.drawText(frame, Qt::AlignCenter, fallback);
    painter.restore();
}

TaskCardButton::TaskCardButton(QWidget* parent, Painter painter, bool takesFocus)
    : QAbstractButton(parent)
    , m_painter(std::move(painter))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(takesFocus ? Qt::TabFocus : Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TaskCardButton::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void TaskCardButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_painter)
        m_painter(p, QRectF(rect()), underMouse());
}

TaskPopover::TaskPopover(QWidget* anchor, ColorScheme scheme, int width)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
    , m_pal(scheme)
    , m_content(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    m_content->setContentsMargins(4 + 1, 4 + 1, 4 + 1, 4 + 1);
    m_content->setSpacing(0);
    setContentWidth(width);
    setPalette(quietWidgetPalette(scheme));
}

void TaskPopover::setContentWidth(int width)
{
    setFixedWidth(width + 2);
    fit();
}

void TaskPopover::fit()
{
    // Widgets added while the popover shows would only show on the next turn and count for nothing now.
    for (int i = 0; i < m_content->count(); ++i)
        if (QWidget* w = m_content->itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
    m_content->activate();
    setFixedHeight(m_content->sizeHint().height());
}

void TaskPopover::showFrom(bool above)
{
    fit();
    const QPoint bottom = m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 6));
    const QPoint top = m_anchor->mapToGlobal(QPoint(0, -6 - height()));
    QPoint at = above ? top : bottom;
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect room = screen->availableGeometry();
        if (!above && at.y() + height() > room.bottom())
            at = top;
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(at);
    show();
}

void TaskPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ActionItemsPaint::card(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, m_pal.panel, m_pal.keyline);
}

void TaskPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit closed();
}

void TaskPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

TaskMenuRow::TaskMenuRow(
    QWidget* parent, ColorScheme scheme, const QString& title, bool selected, int height, const QString& detail)
    : TaskCardButton(parent, {})
{
    const QuietPal pal(scheme);
    setFixedHeight(height);
    setAccessibleName(title);
    if (selected)
        setAccessibleDescription(QStringLiteral("selected"));
    setPainter([pal, title, selected, detail](QPainter& p, const QRectF& r, bool hovered) {
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        const QRectF inner = r.adjusted(10, 0, -10, 0);
        p.setPen(pal.ink);
        p.setFont(ActionItemsPaint::font(13));
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, title);
        if (!detail.isEmpty()) {
            p.setPen(pal.faint);
            p.setFont(ActionItemsPaint::font(11.5));
            p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, detail);
        } else if (selected) {
            TaskCardPaint::symbol(p, QRectF(inner.right() - 12, inner.top(), 12, inner.height()),
                QStringLiteral("object-select-symbolic"), QStringLiteral("✓"), pal.ink, 10);
        }
    });
}

} // namespace tollvane
