#include "window/sidebar/views/SidebarList.h"

#include "design/QuietPal.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionToolButton>

namespace tollvane {

namespace {

constexpr int rowGap = 1;

int indentOf(const SidebarRow& row)
{
    return row.depth * 14;
}

} // namespace

// --- the delegate

SidebarRowDelegate::SidebarRowDelegate(ColorScheme scheme, SidebarListView& view)
    : QStyledItemDelegate(&view)
    , m_scheme(scheme)
    , m_view(view)
{
}

SidebarRowLook SidebarRowDelegate::lookOf(const SidebarRow& row, bool hovered, bool actionsShown)
{
    SidebarRowLook look;
    look.label = row.label;
    look.icon = row.icon;
    look.emoji = row.emoji;
    look.dotColor = row.dotColor;
    look.count = row.count;
    look.isActive = row.isActive;
    look.trailingDotColor = row.trailingDotColor;
    look.indent = indentOf(row);
    look.hasDisclosure = row.expanded.has_value();
    look.hovered = hovered;
    look.actionsShown = actionsShown;
    // The plus and the ellipsis, 20 points each with one between; a row that cannot hold a subfolder has no plus.
    if (row.hasMenu)
        look.actionsWidth = row.canHostChildren ? 20 + 1 + 20 : 20;
    return look;
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SidebarRow* row = m_view.rows().row(index);
    if (!row)
        return;
    const bool hovered
        = index == m_view.hoveredIndex() || (m_view.showsKeyboardRow() && index == m_view.currentIndex());
    const SidebarRowLook look = lookOf(*row, hovered, index == m_view.actionsIndex());
    const QRect rect = m_view.rowRect(index).isValid() ? m_view.rowRect(index) : option.rect;
    look.paint(*painter, rect, m_scheme);
    if (!row->expanded)
        return;
    // The chevron as the style draws a raised-on-hover tool button with an arrow.
    QStyleOptionToolButton chevron;
    chevron.initFrom(m_view.viewport());
    // The style strokes the arrow in the palette's text colour: the appearance's, not the toolkit's light default.
    chevron.palette = quietWidgetPalette(m_scheme);
    chevron.rect = look.disclosureRect(rect);
    chevron.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
    chevron.subControls = QStyle::SC_ToolButton;
    chevron.features = QStyleOptionToolButton::Arrow;
    chevron.arrowType = *row->expanded ? Qt::DownArrow : Qt::RightArrow;
    chevron.toolButtonStyle = Qt::ToolButtonIconOnly;
    QStyle* style = m_view.style();
    style->drawComplexControl(QStyle::CC_ToolButton, &chevron, painter, m_view.viewport());
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const SidebarRow* row = m_view.rows().row(index);
    return QSize(1, (row ? row->rowHeight : 29) + rowGap);
}

// --- the list

SidebarListView::SidebarListView(
    SidebarModel& model, SidebarModel::Section section, ColorScheme scheme, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_section(section)
{
    setObjectName(section == SidebarModel::Section::entries ? QStringLiteral("sidebarEntries")
            : section == SidebarModel::Section::pinned      ? QStringLiteral("sidebarPins")
                                                            : QStringLiteral("sidebarNotebooks"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    setItemDelegate(new SidebarRowDelegate(scheme, *this));
    setModel(&model);
    setRootIndex(model.sectionIndex(section));
    const auto refit = [this](const QModelIndex& parent) {
        if (parent == rootIndex())
            fitHeight();
    };
    connect(&model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, refit);
    // The rows of a section come again when its shape changes: the current row stays on the same identity.
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (parent != rootIndex() || !m_restoreCurrent)
            return;
        const QString identity = *std::exchange(m_restoreCurrent, std::nullopt);
        for (int i = 0; i < m_model.rowCount(rootIndex()); ++i) {
            const QModelIndex index = m_model.index(i, 0, rootIndex());
            if (index.data(SidebarModel::IdentityRole).toString() == identity)
                return setCurrentIndex(index);
        }
    });
    connect(&model, &QAbstractItemModel::dataChanged, this, [this] { viewport()->update(); });
    fitHeight();
}

void SidebarListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    if (parent == rootIndex() && currentIndex().isValid())
        m_restoreCurrent = currentIndex().data(SidebarModel::IdentityRole).toString();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void SidebarListView::fitHeight()
{
    const int rows = m_model.rowCount(rootIndex());
    int height = 0;
    for (int i = 0; i < rows; ++i)
        if (const SidebarRow* row = m_model.row(m_model.index(i, 0, rootIndex())))
            height += row->rowHeight + rowGap;
    // No gap after the last row.
    setFixedHeight(std::max(0, height - rowGap));
}

QRect SidebarListView::rowRect(const QModelIndex& index) const
{
    const QRect r = visualRect(index);
    if (!r.isValid())
        return r;
    return r.adjusted(0, 0, 0, -rowGap);
}

void SidebarListView::scrollTo(const QModelIndex& index, ScrollHint)
{
    // The list is as tall as its rows and never scrolls itself; a scroll area that holds it brings the row in.
    const QRect r = rowRect(index);
    if (!r.isValid())
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            const QPoint at = viewport()->mapTo(area->widget(), r.center());
            area->ensureVisible(at.x(), at.y(), 0, r.height() / 2 + 1);
            return;
        }
}

void SidebarListView::setHoveredIndex(const QModelIndex& index)
{
    if (index == m_hovered)
        return;
    m_hovered = index;
    viewport()->update();
    emit hoveredChanged(index);
}

void SidebarListView::setActionsIndex(const QModelIndex& index)
{
    if (index == m_actions)
        return;
    m_actions = index;
    viewport()->update();
}

void SidebarListView::enterFrom(int direction)
{
    const int rows = m_model.rowCount(rootIndex());
    if (rows == 0)
        return;
    setCurrentIndex(m_model.index(direction > 0 ? 0 : rows - 1, 0, rootIndex()));
    m_keyboard = true;
    setFocus(Qt::TabFocusReason);
    viewport()->update();
}

bool SidebarListView::onDisclosure(const QModelIndex& index, const QPoint& at) const
{
    const SidebarRow* row = m_model.row(index);
    if (!row || !row->expanded)
        return false;
    return SidebarRowDelegate::lookOf(*row, false, false).disclosureRect(rowRect(index)).contains(at);
}

void SidebarListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const int rows = m_model.rowCount(rootIndex());
    const SidebarRow* row = m_model.row(current);
    m_keyboard = true;
    viewport()->update();
    switch (event->key()) {
    case Qt::Key_Down:
        if (!current.isValid() || current.row() == rows - 1) {
            emit edgeReached(1);
            return event->accept();
        }
        break;
    case Qt::Key_Up:
        if (!current.isValid() || current.row() == 0) {
            emit edgeReached(-1);
            return event->accept();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (row)
            emit rowChosen(current);
        return event->accept();
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (row && row->expanded && *row->expanded == (event->key() == Qt::Key_Left))
            emit disclosureToggled(current);
        return event->accept();
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void SidebarListView::mousePressEvent(QMouseEvent* event)
{
    m_keyboard = false;
    m_pressed = indexAt(event->position().toPoint());
    m_pressAt.reset();
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void SidebarListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    setHoveredIndex(indexAt(at));
    if ((event->buttons() & Qt::LeftButton) && m_pressAt && m_pressed.isValid()
        && (at - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressAt.reset();
        const QModelIndex pressed = m_pressed;
        m_pressed = QModelIndex();
        emit dragStarted(pressed);
        return;
    }
    QListView::mouseMoveEvent(event);
}

void SidebarListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex released = indexAt(at);
    const bool click = event->button() == Qt::LeftButton && m_pressAt && released.isValid() && released == m_pressed;
    m_pressAt.reset();
    m_pressed = QModelIndex();
    QListView::mouseReleaseEvent(event);
    if (!click)
        return;
    if (onDisclosure(released, at))
        emit disclosureToggled(released);
    else
        emit rowChosen(released);
}

void SidebarListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press, as a button takes it: its release is a click of its own.
    mousePressEvent(event);
}

void SidebarListView::focusOutEvent(QFocusEvent* event)
{
    m_keyboard = false;
    QListView::focusOutEvent(event);
}

bool SidebarListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        setHoveredIndex(QModelIndex());
    return QListView::viewportEvent(event);
}

void SidebarListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText() && indexAt(event->position().toPoint()).isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarListView::dropEvent(QDropEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!event->mimeData()->hasText() || !index.isValid())
        return event->ignore();
    event->acceptProposedAction();
    emit textDropped(event->mimeData()->text(), index);
}

} // namespace tollvane
