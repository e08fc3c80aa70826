#include "editor/blocks/views/BlockChromeViews.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

BlockChromeOverlayView::BlockChromeOverlayView(QWidget* parent)
    : QWidget(parent)
{
    resize(44, 22);
    setMouseTracking(true);
}

void BlockChromeOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faint(111, 107, 99);
    p.setPen(QPen(faint, 1.6));
    const QPointF plus(width() / 4.0, height() / 2.0);
    p.drawLine(plus + QPointF(-5, 0), plus + QPointF(5, 0));
    p.drawLine(plus + QPointF(0, -5), plus + QPointF(0, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(faint);
    const QPointF handle(3 * width() / 4.0, height() / 2.0);
    for (int col = 0; col < 2; ++col)
        for (int row = -1; row <= 1; ++row)
            p.drawEllipse(handle + QPointF((col - 0.5) * 4.0, row * 4.0), 1.15, 1.15);
}

void BlockChromeOverlayView::mousePressEvent(QMouseEvent* e)
{
    m_pressAt = e->position();
    m_pressOnHandle = onHandle(e->position());
    m_dragging = false;
}

void BlockChromeOverlayView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressAt || !m_pressOnHandle)
        return;
    const QPointF delta = e->position() - *m_pressAt;
    if (!m_dragging && std::hypot(delta.x(), delta.y()) > 3) {
        m_dragging = true;
        if (onDragStart)
            onDragStart();
    }
    if (m_dragging && onDragChanged)
        onDragChanged(mapToParent(e->position()));
}

void BlockChromeOverlayView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pressAt)
        return;
    const QPointF delta = e->position() - *m_pressAt;
    const bool wasHandle = m_pressOnHandle;
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        if (onDragEnded)
            onDragEnded(mapToParent(e->position()));
        return;
    }
    if (std::hypot(delta.x(), delta.y()) > 3)
        return;
    if (wasHandle) {
        if (onHandleClick)
            onHandleClick();
    } else if (onPlusClick)
        onPlusClick();
}

BlockChromeMenuView::BlockChromeMenuView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void BlockChromeMenuView::setItems(std::vector<BlockChromeMenuModel::Item> items, int highlighted)
{
    m_items = std::move(items);
    m_highlight = m_items.empty() ? 0 : std::clamp(highlighted, 0, int(m_items.size()) - 1);
    resize(sizeHint());
    update();
}

QSize BlockChromeMenuView::sizeHint() const { return QSize(180, 8 + rowHeight * int(m_items.size())); }

int BlockChromeMenuView::rowAt(QPointF p) const
{
    const int row = int((p.y() - 4) / rowHeight);
    return (p.y() >= 4 && row >= 0 && row < int(m_items.size())) ? row : -1;
}

void BlockChromeMenuView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(plate, palette().window());
    p.setPen(palette().mid().color());
    p.drawPath(plate);
    for (int i = 0; i < int(m_items.size()); ++i) {
        const auto& item = m_items[size_t(i)];
        const QRect row = rowRect(i);
        if (i == m_highlight && item.enabled) {
            QColor accent = palette().highlight().color();
            accent.setAlphaF(0.18);
            p.fillRect(row, accent);
        }
        QColor ink = palette().text().color();
        if (!item.enabled)
            ink.setAlphaF(0.35);
        else if (item.destructive)
            ink = Qt::red;
        p.setPen(ink);
        if (symbolGlyph)
            p.drawText(QRect(row.left() + 8, row.top(), 22, row.height()), Qt::AlignCenter, symbolGlyph(item.symbol));
        p.drawText(row.adjusted(34, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, item.label);
    }
}

void BlockChromeMenuView::mouseMoveEvent(QMouseEvent* e)
{
    const int row = rowAt(e->position());
    if (row >= 0 && m_items[size_t(row)].enabled && row != m_highlight)
        highlight(row);
}

void BlockChromeMenuView::highlight(int row)
{
    m_highlight = row;
    update();
    if (onHighlight)
        onHighlight(row);
}

void BlockChromeMenuView::mouseReleaseEvent(QMouseEvent* e)
{
    const int row = rowAt(e->position());
    if (row >= 0 && m_items[size_t(row)].enabled && onSelect)
        onSelect(row);
}

void BlockChromeMenuView::keyPressEvent(QKeyEvent* e)
{
    if (m_items.empty())
        return;
    switch (e->key()) {
    case Qt::Key_Down:
        highlight(std::min(m_highlight + 1, int(m_items.size()) - 1));
        break;
    case Qt::Key_Up:
        highlight(std::max(m_highlight - 1, 0));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A disabled row does nothing and the menu stays open.
        if (m_items[size_t(m_highlight)].enabled && onSelect)
            onSelect(m_highlight);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

} // namespace tollvane
