#include "editor/tables/views/TableChromeViews.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tollvane {

TableChromeOverlayView::TableChromeOverlayView(Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void TableChromeOverlayView::setPresentationOpacity(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void TableChromeOverlayView::makeInert()
{
    m_inert = true;
    onClick = {};
    onDragStart = {};
    onDragChanged = {};
    onDragEnded = {};
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TableChromeOverlayView::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void TableChromeOverlayView::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void TableChromeOverlayView::mousePressEvent(QMouseEvent* e)
{
    m_pressed = true;
    m_pressAt = e->position();
}

void TableChromeOverlayView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed || m_inert)
        return;
    const bool handle = m_kind == Kind::rowHandle || m_kind == Kind::columnHandle;
    const QPointF moved = e->position() - m_pressAt;
    if (handle && !m_dragging && std::hypot(moved.x(), moved.y()) > 3) {
        m_dragging = true;
        if (onDragStart)
            onDragStart();
    }
    if (m_dragging && onDragChanged)
        onDragChanged(e->position() + QPointF(pos()));
}

void TableChromeOverlayView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        if (onDragEnded)
            onDragEnded(e->position() + QPointF(pos()));
        return;
    }
    const QPointF moved = e->position() - m_pressAt;
    if (std::hypot(moved.x(), moved.y()) <= 3 && onClick)
        onClick();
}

void TableChromeOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (m_kind == Kind::rowHandle || m_kind == Kind::columnHandle) {
        if (m_hovering) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p.fillPath(shape, palette().color(QPalette::Window));
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.drawPath(shape);
        }
        // Six dots: two columns of three, 2 points apart.
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(secondary);
        for (int col = 0; col < 2; ++col)
            for (int row = 0; row < 3; ++row)
                p.drawEllipse(QRectF(c.x() - 3.5 + col * 4.5, c.y() - 5.75 + row * 4.5, 2.5, 2.5));
        return;
    }
    if (m_hovering) {
        QColor wash = accent;
        wash.setAlphaF(0.15f);
        p.fillRect(rect(), wash);
    }
    QFont f = font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(m_hovering ? accent : secondary);
    p.drawText(rect(), Qt::AlignCenter, u"+"_qs);
}

namespace {
constexpr int rowHeight = 28; // 6 above and below a default line
constexpr int swatchSide = 24;
} // namespace

TableChromeMenuView::TableChromeMenuView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setObjectName(u"tableMenu"_qs);
}

void TableChromeMenuView::setContent(const QList<TableChromeMenuModel::Item>& items, int highlighted, bool swatches)
{
    m_items = items;
    m_highlighted = highlighted;
    m_swatches = swatches;
    resize(sizeHint());
    update();
}

void TableChromeMenuView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QSize TableChromeMenuView::sizeHint() const
{
    if (m_swatches) {
        const int w = 10 + 5 * swatchSide + 4 * 6 + 10;
        return {std::max(180, w), 4 + 16 + 6 + 2 * swatchSide + 6 + 4};
    }
    const QFontMetrics fm(font());
    int widest = 0;
    for (const auto& item : m_items)
        widest = std::max(widest, fm.horizontalAdvance(item.label));
    return {std::max(180, 10 + 16 + 8 + widest + 12 + 10), 4 + rowHeight * int(m_items.size()) + 4};
}

QRect TableChromeMenuView::entryRect(int index) const
{
    if (m_swatches) {
        const int col = index % 5;
        const int row = index / 5;
        return QRect(10 + col * (swatchSide + 6), 4 + 16 + 6 + row * (swatchSide + 6), swatchSide, swatchSide);
    }
    return QRect(0, 4 + index * rowHeight, width(), rowHeight);
}

int TableChromeMenuView::entryAt(QPoint p) const
{
    const int count = m_swatches ? int(TableChromeMenuModel::colorSwatches().size()) : int(m_items.size());
    for (int i = 0; i < count; ++i)
        if (entryRect(i).contains(p))
            return i;
    return -1;
}

void TableChromeMenuView::mouseMoveEvent(QMouseEvent* e)
{
    const int i = entryAt(e->position().toPoint());
    if (i < 0 || !onHover)
        return;
    if (m_swatches || m_items[i].isEnabled)
        onHover(i);
}

void TableChromeMenuView::mousePressEvent(QMouseEvent* e)
{
    const int i = entryAt(e->position().toPoint());
    if (i < 0)
        return;
    if (m_swatches) {
        if (onSelectSwatch)
            onSelectSwatch(TableChromeMenuModel::colorSwatches()[i].color);
    } else if (m_items[i].isEnabled && onSelect) {
        onSelect(i);
    }
}

void TableChromeMenuView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, palette().color(QPalette::Window));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawPath(shape);
    if (m_swatches) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(QRect(10, 4, width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter, u"Color"_qs);
        const auto swatches = TableChromeMenuModel::colorSwatches();
        for (int i = 0; i < swatches.size(); ++i) {
            QPainterPath cell;
            cell.addRoundedRect(QRectF(entryRect(i)), 4, 4);
            if (const auto fill = TableColors::backgroundColor(swatches[i].color, m_scheme == ColorScheme::dark))
                p.fillPath(cell, *fill);
            p.setPen(QPen(i == m_highlighted ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid),
                i == m_highlighted ? 2 : 1));
            p.drawPath(cell);
        }
        return;
    }
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect r = entryRect(i);
        if (i == m_highlighted && m_items[i].isEnabled) {
            QColor wash = palette().color(QPalette::Highlight);
            wash.setAlphaF(0.18f);
            p.fillRect(r, wash);
        }
        p.setPen(m_items[i].isEnabled ? palette().color(QPalette::WindowText) : palette().color(QPalette::PlaceholderText));
        p.drawText(r.adjusted(10 + 16 + 8, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, m_items[i].label);
    }
}

} // namespace tollvane
