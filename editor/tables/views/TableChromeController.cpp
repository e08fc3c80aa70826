#include "editor/tables/views/TableChromeController.h"

#include "editor/overlays/EditorOverlayHost.h"

#include "editor/tables/TableMenu.h"
#include "editor/tables/views/TableChromeViews.h"

#include <QGuiApplication>

namespace tollvane {

namespace {

using ZK = TableHover::Zone::Kind;
using PK = TableChromePresentation::State::Kind;

TableChromeOverlayView::Kind viewKind(ZK kind)
{
    switch (kind) {
    case ZK::rowHandle: return TableChromeOverlayView::Kind::rowHandle;
    case ZK::columnHandle: return TableChromeOverlayView::Kind::columnHandle;
    case ZK::addColumnBar: return TableChromeOverlayView::Kind::addColumnBar;
    default: return TableChromeOverlayView::Kind::addRowBar;
    }
}

} // namespace

TableChromeController::TableChromeController(TableChromeHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    m_ticker.setInterval(1000 / 60);
    connect(&m_ticker, &QTimer::timeout, this, [this] { stepFade(QDateTime::currentDateTimeUtc()); });
}

TableChromeController::~TableChromeController()
{
    delete m_overlay;
    delete m_fadeOut;
    delete m_menuView;
    delete m_dropBar;
    delete m_guide;
}

void TableChromeController::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    if (m_menuView)
        m_menuView->setScheme(scheme);
}

void TableChromeController::handleHoverMouseMoved(QPointF p)
{
    if (m_geometries.isEmpty() || m_menu)
        return;
    updateZone(TableHover::decide(p, m_geometries));
}

std::optional<QRectF> TableChromeController::overlayRect(const TableHover::Zone& zone) const
{
    if (zone.kind == ZK::none || zone.blockIndex < 0 || zone.blockIndex >= m_geometries.size())
        return std::nullopt;
    const auto& g = m_geometries[zone.blockIndex];
    switch (zone.kind) {
    case ZK::rowHandle:
        if (zone.index < 0 || zone.index >= g.rowYBands.size())
            return std::nullopt;
        return QRectF(g.frame.left() - 20, g.rowYBands[zone.index].lower, 20,
            g.rowYBands[zone.index].upper - g.rowYBands[zone.index].lower);
    case ZK::columnHandle:
        if (zone.index < 0 || zone.index >= g.columnXBands.size())
            return std::nullopt;
        return QRectF(g.columnXBands[zone.index].lower, g.frame.top() - 20,
            g.columnXBands[zone.index].upper - g.columnXBands[zone.index].lower, 20);
    case ZK::addRowBar: return TableHover::addRowBarRect(g);
    case ZK::addColumnBar: return TableHover::addColumnBarRect(g);
    case ZK::none: break;
    }
    return std::nullopt;
}

void TableChromeController::updateZone(const TableHover::Zone& zone)
{
    if (zone == m_zone)
        return;
    const bool wasNone = m_zone.kind == ZK::none;
    m_zone = zone;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (wasNone && zone.kind != ZK::none)
        m_state = {PK::appearing, now};
    else if (!wasNone && zone.kind == ZK::none)
        m_state = {PK::disappearing, now};
    else if (!wasNone)
        m_state = {PK::visible, {}};
    const auto rect = overlayRect(zone);
    if (zone.kind == ZK::none || !rect) {
        beginFadeOut(now);
        ensureTicker();
        return;
    }
    const QRectF frame = TableChromeGeometry::clamped(*rect, m_host.containerRect());
    if (m_overlay && m_overlay->kind() != viewKind(zone.kind)) {
        retire(m_overlay);
        m_overlay = nullptr;
    }
    if (!m_overlay)
        m_overlay = new TableChromeOverlayView(viewKind(zone.kind), m_host.overlayParent());
    m_overlay->onClick = [this] { handleChromeClick(); };
    m_overlay->onDragStart = [this, zone] { beginReorderDrag(zone); };
    m_overlay->onDragChanged = [this](QPointF p) { updateReorderDrag(p); };
    m_overlay->onDragEnded = [this](QPointF p) { endReorderDrag(p); };
    m_overlay->setPresentationOpacity(TableChromePresentation::opacity(m_state, now, fadeDuration));
    present(m_overlay, frame.toAlignedRect());
    ensureTicker();
}

void TableChromeController::beginFadeOut(const QDateTime& now)
{
    if (!m_overlay)
        return;
    TableChromeOverlayView* piece = m_overlay;
    m_overlay = nullptr;
    retire(m_fadeOut);
    if (m_state.kind != PK::disappearing) {
        retire(piece);
        m_fadeOut = nullptr;
        m_fadeOutSince.reset();
        return;
    }
    m_fadeOutSince = now;
    piece->makeInert();
    piece->setPresentationOpacity(TableChromePresentation::opacity(m_state, now, fadeDuration));
    m_fadeOut = piece;
}

void TableChromeController::ensureTicker()
{
    if (m_ticker.isActive())
        return;
    if (m_state.kind == PK::appearing || m_fadeOutSince)
        m_ticker.start();
}

void TableChromeController::stepFade(const QDateTime& now)
{
    bool stillAppearing = false;
    if (m_state.kind == PK::appearing) {
        if (m_state.since.msecsTo(now) >= fadeDuration * 1000)
            m_state = {PK::visible, {}};
        if (m_overlay)
            m_overlay->setPresentationOpacity(TableChromePresentation::opacity(m_state, now, fadeDuration));
        stillAppearing = m_state.kind == PK::appearing;
    }
    if (m_fadeOutSince) {
        if (m_fadeOutSince->msecsTo(now) < fadeDuration * 1000) {
            if (m_fadeOut)
                m_fadeOut->setPresentationOpacity(
                    TableChromePresentation::opacity({PK::disappearing, *m_fadeOutSince}, now, fadeDuration));
            return;
        }
        retire(m_fadeOut);
        m_fadeOut = nullptr;
        m_fadeOutSince.reset();
    }
    if (!stillAppearing)
        m_ticker.stop();
}

void TableChromeController::handleChromeClick()
{
    switch (m_zone.kind) {
    case ZK::rowHandle:
    case ZK::columnHandle: {
        if (!dismissMenu())
            m_host.closeOtherMenus();
        const QRectF anchor = m_overlay ? QRectF(m_overlay->geometry()) : QRectF();
        using Axis = TableChromeMenuModel::Target::Axis;
        m_menu = TableChromeMenuModel::OpenState {
            {m_zone.kind == ZK::rowHandle ? Axis::row : Axis::column, m_zone.blockIndex, m_zone.index}, 0, anchor, false};
        refreshMenu();
        return;
    }
    case ZK::addRowBar:
        if (const auto edit = TableActions::appendRow(m_host.text(), m_zone.blockIndex))
            m_host.applyEdit(*edit);
        return;
    case ZK::addColumnBar:
        if (const auto edit = TableActions::appendColumn(m_host.text(), m_zone.blockIndex))
            m_host.applyEdit(*edit);
        return;
    case ZK::none: return;
    }
}

void TableChromeController::dismissTableChrome()
{
    cancelReorderDrag();
    m_zone = TableHover::Zone::none();
    m_geometries.clear();
    retire(m_overlay);
    m_overlay = nullptr;
    m_state = {};
    retire(m_fadeOut);
    m_fadeOut = nullptr;
    m_fadeOutSince.reset();
    m_ticker.stop();
    dismissMenu();
}

void TableChromeController::refreshMenu()
{
    const auto items = m_menu ? TableMenu::items(m_host.text(), *m_menu) : std::nullopt;
    if (!items) {
        dismissMenu();
        return;
    }
    if (!m_menuView) {
        m_menuView = new TableChromeMenuView(m_host.overlayParent());
        m_menuView->setScheme(m_scheme);
        m_menuView->onSelect = [this](int i) {
            if (!m_menu)
                return;
            m_menu->highlightedIndex = i;
            applyMenuHighlighted();
        };
        m_menuView->onHover = [this](int i) {
            if (m_menu && TableMenu::hoverHighlights(m_host.text(), *m_menu, i)) {
                m_menu->highlightedIndex = i;
                refreshMenu();
            }
        };
        m_menuView->onSelectSwatch = [this](TableColor c) { applyMenuColor(c); };
    }
    m_menuView->setContent(*items, m_menu->highlightedIndex, m_menu->isColorSubmenuOpen);
    const QSize size = m_menuView->sizeHint();
    const QPointF at = TableMenu::position(m_menu->anchorRect, size, m_host.containerRect());
    present(m_menuView, QRect(at.toPoint(), size));
}

bool TableChromeController::dismissMenu()
{
    if (!m_menu)
        return false;
    m_menu.reset();
    retire(m_menuView);
    m_menuView = nullptr;
    return true;
}

bool TableChromeController::moveMenuHighlight(int delta)
{
    if (!m_menu || !TableMenu::items(m_host.text(), *m_menu))
        return false;
    m_menu->highlightedIndex = TableMenu::movedHighlight(m_host.text(), *m_menu, delta);
    refreshMenu();
    return true;
}

bool TableChromeController::applyMenuHighlighted()
{
    if (!m_menu)
        return false;
    const auto state = *m_menu;
    const QString text = m_host.text();
    const auto choice = TableMenu::chooseHighlighted(text, state, m_host.caret());
    if (!choice.handled) {
        dismissMenu();
        return false;
    }
    if (choice.openColorSubmenu) {
        m_menu->isColorSubmenuOpen = true;
        m_menu->highlightedIndex = 0;
        refreshMenu();
        return true;
    }
    if (choice.keepOpen)
        return true;
    dismissMenu();
    if (choice.result.deleteWholeTable)
        m_host.deleteTableBlock(*choice.result.deleteWholeTable);
    else if (choice.result.edit)
        m_host.applyEdit(*choice.result.edit);
    return true;
}

void TableChromeController::applyMenuColor(TableColor color)
{
    if (!m_menu)
        return;
    const auto target = m_menu->target;
    dismissMenu();
    if (const auto edit = TableMenu::applyColor(m_host.text(), target, color))
        m_host.applyEdit(*edit);
}

std::optional<int> TableChromeController::reorderSlot(const TableReorderDrag::Session& s, QPointF p) const
{
    if (s.blockIndex < 0 || s.blockIndex >= m_geometries.size())
        return std::nullopt;
    const auto& g = m_geometries[s.blockIndex];
    const bool row = s.axis == TableReorderDrag::Axis::row;
    const QList<Band>& bands = row ? g.rowYBands : g.columnXBands;
    // The header row never moves and is never a target.
    const int lowest = row ? 1 : 0;
    const int count = int(bands.size());
    if (count <= lowest || s.source < lowest || s.source >= count)
        return std::nullopt;
    const double position = row ? p.y() : p.x();
    // Hysteresis: the slot (or, before there is one, the source) holds while the pointer stays within its band
    // widened by 4 points each way, so the bar does not flicker on a rule.
    const int candidate = s.slot.value_or(s.source);
    if (candidate >= 0 && candidate < count) {
        const Band& band = bands[candidate];
        if (position >= band.lower - 4 && position < band.upper + 4)
            return s.slot;
    }
    const auto slot = TableReorderDrag::containingIndex(position, bands, lowest, count);
    if (!slot || *slot == s.source)
        return std::nullopt;
    return slot;
}

void TableChromeController::beginReorderDrag(const TableHover::Zone& zone)
{
    if (m_reorder || (zone.kind != ZK::rowHandle && zone.kind != ZK::columnHandle))
        return;
    if (zone.blockIndex < 0 || zone.blockIndex >= m_geometries.size())
        return;
    const bool row = zone.kind == ZK::rowHandle;
    const auto& g = m_geometries[zone.blockIndex];
    const int bands = int(row ? g.rowYBands.size() : g.columnXBands.size());
    // Rows move below the header (index 1 up), columns from 0; two movable bands at least, the index among them.
    const int lowest = row ? 1 : 0;
    if ((row && bands < 2) || (!row && bands < 1) || bands - lowest < 2)
        return;
    if (zone.index < lowest || zone.index >= bands)
        return;
    dismissMenu();
    m_reorder = TableReorderDrag::Session {
        row ? TableReorderDrag::Axis::row : TableReorderDrag::Axis::column, zone.blockIndex, zone.index, std::nullopt};
    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
}

void TableChromeController::updateReorderDrag(QPointF p)
{
    if (!m_reorder)
        return;
    if (m_reorder->blockIndex >= m_geometries.size()) {
        cancelReorderDrag();
        return;
    }
    m_reorder->slot = reorderSlot(*m_reorder, p);
    const auto& g = m_geometries[m_reorder->blockIndex];
    const bool row = m_reorder->axis == TableReorderDrag::Axis::row;
    const auto at = TableReorderDrag::indicatorPosition(m_reorder->slot, m_reorder->source, row ? g.rowYBands : g.columnXBands);
    if (!at) {
        retire(m_dropBar);
        m_dropBar = nullptr;
        return;
    }
    if (!m_dropBar) {
        m_dropBar = new QWidget(m_host.overlayParent());
        m_dropBar->setObjectName(u"tableDropBar"_qs);
        m_dropBar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dropBar->setAutoFillBackground(true);
        QPalette pal = m_dropBar->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
        m_dropBar->setPalette(pal);
    }
    present(m_dropBar,
        row ? QRectF(g.frame.left(), *at - 1, g.frame.width(), 2).toRect()
            : QRectF(*at - 1, g.frame.top(), 2, g.frame.height()).toRect());
}

void TableChromeController::endReorderDrag(QPointF p)
{
    if (!m_reorder)
        return;
    const auto session = *m_reorder;
    const auto slot = session.blockIndex < m_geometries.size() ? reorderSlot(session, p) : session.slot;
    cancelReorderDrag();
    if (!slot || *slot == session.source)
        return;
    if (const auto edit = TableActions::move(m_host.text(), session.axis, session.blockIndex, session.source, *slot))
        m_host.applyStructuralEdit(*edit);
}

bool TableChromeController::cancelReorderDrag()
{
    retire(m_dropBar);
    m_dropBar = nullptr;
    const bool had = m_reorder.has_value();
    if (had)
        QGuiApplication::restoreOverrideCursor();
    m_reorder.reset();
    return had;
}

QList<TableResize::BlockGeometry> TableChromeController::columnGeometries() const
{
    QList<TableResize::BlockGeometry> out;
    for (const auto& g : m_geometries) {
        QList<double> boundaries;
        for (const Band& b : g.columnXBands)
            boundaries << b.lower;
        if (!g.columnXBands.isEmpty())
            boundaries << g.columnXBands.last().upper;
        out << TableResize::BlockGeometry {g.frame, boundaries};
    }
    return out;
}

QList<TableRowResize::BlockGeometry> TableChromeController::rowGeometries() const
{
    QList<TableRowResize::BlockGeometry> out;
    for (const auto& g : m_geometries)
        out << TableRowResize::BlockGeometry {g.frame, g.rowRuleYs};
    return out;
}

void TableChromeController::placeGuide(const QRectF& frame)
{
    if (!m_guide) {
        m_guide = new QWidget(m_host.overlayParent());
        m_guide->setObjectName(u"tableResizeGuide"_qs);
        m_guide->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_guide->setAutoFillBackground(true);
        QPalette pal = m_guide->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
        m_guide->setPalette(pal);
    }
    present(m_guide, frame.toAlignedRect());
}

void TableChromeController::removeGuide()
{
    retire(m_guide);
    m_guide = nullptr;
}

// With the editor's overlay host the chrome shows where it belongs and goes on a later turn, hidden first: a
// piece under the pointer may be receiving an event when the chrome changes.
void TableChromeController::present(QWidget* piece, const QRect& frame)
{
    if (EditorOverlayHost* host = m_host.overlayHost())
        host->place(piece, frame);
    else {
        piece->setGeometry(frame);
        piece->show();
    }
    piece->raise();
}

void TableChromeController::retire(QWidget* piece)
{
    if (!piece)
        return;
    if (EditorOverlayHost* host = m_host.overlayHost())
        host->retire(piece);
    else {
        piece->hide();
        piece->deleteLater();
    }
}

bool TableChromeController::beginColumnResize(QPointF p)
{
    const auto blocks = columnGeometries();
    const auto zone = TableResize::hoveredBoundary(p, blocks);
    if (!zone || zone->blockIndex >= blocks.size())
        return false;
    const auto& b = blocks[zone->blockIndex];
    dismissMenu();
    m_columnResize = TableResizeDragState {zone->blockIndex, zone->boundaryIndex, b.frame, b.columnBoundaries, b.columnBoundaries};
    placeGuide(QRectF(b.columnBoundaries[zone->boundaryIndex] - 0.5, b.frame.top(), 1, b.frame.height()));
    return true;
}

bool TableChromeController::updateColumnResize(QPointF p)
{
    if (!m_columnResize)
        return false;
    const auto live = TableResizeDrag::updatedColumnBoundaries(m_columnResize->liveBoundaries, m_columnResize->boundaryIndex, p.x());
    if (!live) {
        cancelColumnResizeIfActive();
        return true;
    }
    m_columnResize->liveBoundaries = *live;
    const QRectF& f = m_columnResize->frame;
    placeGuide(QRectF((*live)[m_columnResize->boundaryIndex] - 0.5, f.top(), 1, f.height()));
    return true;
}

bool TableChromeController::endColumnResize()
{
    if (!m_columnResize)
        return false;
    const auto drag = *m_columnResize;
    cancelColumnResizeIfActive();
    // Boundaries in view coordinates: only their differences matter for the widths.
    if (const auto edit = TableActions::commitTableResize(m_host.text(), drag.blockIndex, drag.liveBoundaries))
        m_host.applyEdit(*edit);
    return true;
}

bool TableChromeController::cancelColumnResizeIfActive()
{
    if (!m_columnResize)
        return false;
    m_columnResize.reset();
    removeGuide();
    return true;
}

bool TableChromeController::beginRowResize(QPointF p)
{
    const auto blocks = rowGeometries();
    const auto zone = TableRowResize::hoveredBoundary(p, blocks);
    if (!zone || zone->blockIndex >= blocks.size())
        return false;
    const auto& b = blocks[zone->blockIndex];
    dismissMenu();
    m_rowResize = TableResizeDragState {zone->blockIndex, zone->boundaryIndex, b.frame, b.rowBoundaries, b.rowBoundaries};
    placeGuide(QRectF(b.frame.left(), b.rowBoundaries[zone->boundaryIndex] - 0.5, b.frame.width(), 1));
    return true;
}

bool TableChromeController::updateRowResize(QPointF p)
{
    if (!m_rowResize)
        return false;
    const auto live = TableResizeDrag::updatedRowBoundaries(m_rowResize->liveBoundaries, m_rowResize->boundaryIndex, p.y());
    if (!live) {
        cancelRowResizeIfActive();
        return true;
    }
    m_rowResize->liveBoundaries = *live;
    const QRectF& f = m_rowResize->frame;
    placeGuide(QRectF(f.left(), (*live)[m_rowResize->boundaryIndex] - 0.5, f.width(), 1));
    return true;
}

bool TableChromeController::endRowResize()
{
    if (!m_rowResize)
        return false;
    const auto drag = *m_rowResize;
    cancelRowResizeIfActive();
    const auto [header, body] = m_host.baseRowHeights();
    if (const auto edit = TableActions::commitTableRowResize(
            m_host.text(), drag.blockIndex, drag.startBoundaries, drag.liveBoundaries, header, body))
        m_host.applyEdit(*edit);
    return true;
}

bool TableChromeController::cancelRowResizeIfActive()
{
    if (!m_rowResize)
        return false;
    m_rowResize.reset();
    removeGuide();
    return true;
}

} // namespace tollvane
