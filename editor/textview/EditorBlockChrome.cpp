#include "editor/textview/EditorBlockChrome.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"

#include "editor/blocks/views/BlockChromeViews.h"
#include "editor/inline/views/GlyphButton.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"
#include "markdown/QuoteRunProjection.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace tollvane {

namespace {

// Drawn over the text while a marquee is dragged; it never takes a click.
class MarqueeOverlayView : public QWidget {
public:
    explicit MarqueeOverlayView(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.1);
        accent.setAlphaF(0.45);
        p.fillRect(rect(), fill);
        p.setPen(QPen(accent, 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

EditorBlockChrome::EditorBlockChrome(DropAwareTextView& view, BlockController& blocks, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_blocks(blocks)
{
    m_hideGrace.setSingleShot(true);
    m_hideGrace.setInterval(200);
    connect(&m_hideGrace, &QTimer::timeout, this, [this] { updateOverlay({}); });
    // The chrome is a child of the viewport: it follows the text when it scrolls.
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeOverlay();
        if (m_menuView)
            placeMenu();
    });
}

EditorBlockChrome::~EditorBlockChrome() = default;

QWidget* EditorBlockChrome::overlay() const { return m_overlay; }
QWidget* EditorBlockChrome::menuView() const { return menuFrameWidget(); }

const std::vector<BlockHover::BlockGeometry>& EditorBlockChrome::geometries()
{
    const quint64 serial = m_view.textChangeSerial();
    const int width = m_view.viewport()->width();
    // The drawn text is measured near the visible area: a scroll of more than a screen measures again.
    const int scrollBucket = m_view.verticalScrollBar()->value() / std::max(1, m_view.viewport()->height());
    if (m_geometrySerial == serial && m_geometryWidth == width && m_geometryScroll == scrollBucket
        && m_geometryToggles == m_view.state().collapsedToggles
        && m_geometryHeadings == m_view.state().collapsedHeadings)
        return m_geometries;
    m_geometrySerial = serial;
    m_geometryWidth = width;
    m_geometryScroll = scrollBucket;
    m_geometryToggles = m_view.state().collapsedToggles;
    m_geometryHeadings = m_view.state().collapsedHeadings;
    m_geometries.clear();
    const QString text = m_view.string();
    m_runs = QuoteRunProjection::spanRanges(text, m_blocks.spans());
    LayoutManager& layout = m_view.layoutManager();
    const int glyphCount = layout.numberOfGlyphs();
    if (glyphCount == 0)
        return m_geometries;
    const QPointF origin = m_view.textContainerOrigin();
    const double lead = origin.x() + m_view.textContainer().lineFragmentPadding();
    const double containerWidth = m_view.textContainer().width();
    const int paragraphs = m_view.textStorage().paragraphCount();
    // Frames from the paragraph tops the text system keeps; the drawn text's rect is measured only for the
    // blocks near the visible area, so hovering never lays out the whole note.
    const QRectF near = m_view.visibleRect().adjusted(0, -400, 0, 400);
    for (const BlockSpan& span : m_blocks.spans()) {
        BlockHover::BlockGeometry g;
        g.index = int(m_geometries.size());
        g.columnLeadingEdge = lead;
        const int first = std::clamp(span.lineRange.lowerBound, 0, paragraphs - 1);
        const int last = std::clamp(span.lineRange.upperBound - 1, first, paragraphs - 1);
        const double top = layout.paragraphTop(first);
        const double bottom = layout.paragraphTop(last) + layout.paragraphHeight(last);
        g.frame = QRectF(origin.x(), origin.y() + top, containerWidth, std::max(0.0, bottom - top));
        g.glyphFrame = g.frame;
        if (g.frame.intersects(near) && g.frame.height() > 0) {
            const TextRange firstGlyphs = layout.glyphRangeForCharacterRange(
                TextRange(m_view.textStorage().paragraphContentRange(first).location, 0));
            const TextRange lastLine = m_view.textStorage().paragraphContentRange(last);
            const TextRange lastGlyphs = layout.glyphRangeForCharacterRange(TextRange(lastLine.end(), 0));
            if (firstGlyphs.location < glyphCount) {
                QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(firstGlyphs.location);
                const int end = std::min(glyphCount - 1, std::max(lastGlyphs.location - 1, firstGlyphs.location));
                used = used.united(layout.lineFragmentUsedRectForGlyphAtIndex(end));
                g.glyphFrame = used.translated(origin);
            }
        }
        // Hidden lines have no height; keep the frames in order so the bands stay usable.
        if (!m_geometries.empty() && g.frame.top() < m_geometries.back().frame.bottom()) {
            g.frame.moveTop(m_geometries.back().frame.bottom());
            g.frame.setHeight(0);
            g.glyphFrame = QRectF(g.frame.left(), g.frame.top(), g.glyphFrame.width(), 0);
        }
        m_geometries.push_back(g);
    }
    return m_geometries;
}

const std::vector<LineRange>& EditorBlockChrome::quoteSpanRanges()
{
    geometries();
    return m_runs;
}

void EditorBlockChrome::textDidChange()
{
    dismissBlockChrome();
    if (!m_blocks.state().isBlocks() && m_view.state().blockSelectionHighlightFrames.size())
        setHighlightFrames({});
}

QRectF EditorBlockChrome::visibleRect() const { return m_view.visibleRect(); }

void EditorBlockChrome::handleMouseMoved(QPointF at)
{
    if (m_menu)
        return; // the open menu freezes the hover chrome
    if (m_view.state().pageLayoutMode == EditorMeasure::Mode::compact) {
        updateOverlay({});
        updateBand(std::nullopt);
        return;
    }
    const auto& all = geometries();
    if (all.empty())
        return;
    const auto grouped = BlockHover::grouped(all, m_runs);
    const auto zone = BlockHover::decide(at, grouped.geometries);
    if (zone.kind != BlockHover::Zone::Case::none && zone.blockIndex < int(grouped.headBaseIndex.size())) {
        m_hideGrace.stop();
        updateOverlay({zone.kind, grouped.headBaseIndex[size_t(zone.blockIndex)]});
    } else if (m_overlay && !m_hideGrace.isActive()) {
        m_hideGrace.start();
    }
    const auto hovered = BlockHover::hoveredBlock(at, grouped.geometries);
    if (hovered && *hovered < int(grouped.headBaseIndex.size()))
        updateBand(grouped.headBaseIndex[size_t(*hovered)]);
    else
        updateBand(std::nullopt);
}

void EditorBlockChrome::handleMouseExited()
{
    if (m_menu || m_blocks.isDragging())
        return;
    m_hideGrace.stop();
    updateOverlay({});
    updateBand(std::nullopt);
}

void EditorBlockChrome::updateOverlay(BlockHover::Zone zone)
{
    const BlockHover::Zone old = m_zone;
    m_zone = zone;
    using C = BlockHover::Zone::Case;
    if (zone.kind == C::none) {
        removeOverlay();
        return;
    }
    if (old.kind != C::none && old.blockIndex == zone.blockIndex && m_overlay)
        return; // plus and handle of one block share the overlay
    if (zone.blockIndex < 0 || zone.blockIndex >= int(geometries().size())) {
        removeOverlay();
        return;
    }
    if (!m_overlay) {
        m_overlay = new BlockChromeOverlayView(m_view.viewport());
        m_overlay->setCursor(Qt::OpenHandCursor);
    }
    const int index = zone.blockIndex;
    m_overlay->onPlusClick = [this, index] { handlePlusClicked(index); };
    m_overlay->onHandleClick = [this, index] {
        const QRectF anchor = m_overlay ? QRectF(m_view.viewPoint(m_overlay->geometry().topLeft()),
                                              QSizeF(m_overlay->size()))
                                        : QRectF();
        openMenu(index, anchor);
    };
    m_overlay->onDragStart = [this, index] { beginDrag(index); };
    m_overlay->onDragChanged = [this](QPointF p) { updateDrag(m_view.viewPoint(p)); };
    m_overlay->onDragEnded = [this](QPointF p) { endDrag(m_view.viewPoint(p)); };
    placeOverlay();
    m_overlay->show();
    m_overlay->raise();
    if (m_menuView)
        m_menuView->raise();
}

void EditorBlockChrome::placeOverlay()
{
    if (!m_overlay || m_zone.kind == BlockHover::Zone::Case::none)
        return;
    const auto& all = geometries();
    if (m_zone.blockIndex >= int(all.size()))
        return;
    QRectF frame = BlockHover::overlayFrame(all[size_t(m_zone.blockIndex)]);
    // Kept inside the visible rectangle.
    const QRectF visible = visibleRect();
    frame.moveLeft(std::clamp(frame.left(), visible.left(), std::max(visible.left(), visible.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), visible.top(), std::max(visible.top(), visible.bottom() - frame.height())));
    m_overlay->setGeometry(QRectF(m_view.widgetPoint(frame.topLeft()), frame.size()).toRect());
}

void EditorBlockChrome::removeOverlay()
{
    if (!m_overlay)
        return;
    if (!m_blocks.isDragging())
        EditorCursor::apply(*m_view.viewport(), EditorCursor::Kind::iBeam);
    if (m_overlay->isDragging())
        return; // the handle's drag keeps its widget until the release
    m_overlay->hide();
    m_overlay->deleteLater();
    m_overlay = nullptr;
}

void EditorBlockChrome::updateBand(std::optional<int> index)
{
    // The wash of a hovered toggle chevron takes the place of the band.
    if (const auto* glyphs = dynamic_cast<const MarkdownGlyphLayoutManager*>(&m_view.layoutManager());
        glyphs && glyphs->toggleChevronWashRect())
        index.reset();
    if (index == m_bandIndex)
        return;
    const auto old = m_view.state().hoveredBlockBandFrame;
    m_bandIndex = index;
    m_view.state().hoveredBlockBandFrame = index ? BlockHover::bandFrame(*index, geometries(), m_runs) : std::nullopt;
    const double w = m_view.bounds().width();
    for (const auto& band : {old, m_view.state().hoveredBlockBandFrame})
        if (band)
            m_view.setNeedsDisplay(QRectF(0, band->top(), w, std::max(1.0, band->height())));
}

void EditorBlockChrome::dismissBlockChrome()
{
    m_zone = {};
    m_geometrySerial.reset();
    m_geometries.clear();
    m_runs.clear();
    removeOverlay();
    m_bandIndex.reset();
    m_view.state().hoveredBlockBandFrame.reset();
    if (m_blocks.isDragging() && !(m_overlay && m_overlay->isDragging())) {
        m_blocks.cancelDrag();
        m_view.state().blockDropLine.reset();
    }
    dismissMenu();
}

void EditorBlockChrome::setHighlightFrames(std::vector<QRectF> frames)
{
    if (frames == m_view.state().blockSelectionHighlightFrames)
        return;
    const double w = m_view.bounds().width();
    for (const QRectF& r : m_view.state().blockSelectionHighlightFrames)
        m_view.setNeedsDisplay(QRectF(0, r.top(), w, std::max(1.0, r.height())));
    m_view.state().blockSelectionHighlightFrames = std::move(frames);
    for (const QRectF& r : m_view.state().blockSelectionHighlightFrames)
        m_view.setNeedsDisplay(QRectF(0, r.top(), w, std::max(1.0, r.height())));
}

void EditorBlockChrome::refreshHighlights()
{
    const auto& state = m_blocks.state();
    m_view.state().blockSelectionActive = state.isBlocks();
    if (state.isBlocks()) {
        setHighlightFrames(BlockHover::highlightFrames(state.indices, geometries(), m_runs));
    } else if (state.kind == BlockSelection::State::Case::marqueeInProgress) {
        setHighlightFrames(
            BlockHover::highlightFrames(MarqueeSelection::blocks(state.rect, geometries()), geometries(), m_runs));
    } else {
        setHighlightFrames({});
    }
    m_view.setNeedsDisplay();
}

// --- plus and drag

void EditorBlockChrome::handlePlusClicked(int blockIndex)
{
    const auto edit = m_blocks.plusEdit(blockIndex);
    if (!edit)
        return;
    dismissBlockChrome();
    m_view.setFocus(Qt::MouseFocusReason);
    if (applyPlainEdit)
        applyPlainEdit(edit->text, edit->caretLocation);
    if (edit->textBeforeSlash && openSlashMenu)
        openSlashMenu(*edit->textBeforeSlash, edit->slashLineStart);
}

void EditorBlockChrome::beginDrag(int source)
{
    dismissMenu();
    m_blocks.beginDrag(source, geometries());
}

void EditorBlockChrome::updateDrag(QPointF at)
{
    const auto& all = geometries();
    const auto gap = m_blocks.updateDrag(at, all);
    std::optional<QLineF> line;
    if (gap && !all.empty()) {
        const double y = *gap < int(all.size()) ? all[size_t(*gap)].frame.top() : all.back().frame.bottom();
        const double left = all.front().columnLeadingEdge;
        line = QLineF(left, y, left + all.front().frame.width(), y);
    }
    if (line != m_view.state().blockDropLine) {
        m_view.state().blockDropLine = line;
        m_view.setNeedsDisplay();
    }
}

void EditorBlockChrome::endDrag(QPointF at)
{
    updateDrag(at);
    m_view.state().blockDropLine.reset();
    m_view.setNeedsDisplay();
    m_blocks.endDrag();
    // The handle's widget outlived its drag; the text changed under it.
    if (m_overlay && !m_overlay->isDragging()) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
        m_zone = {};
    }
}

// --- the block menu

std::vector<BlockChromeMenuModel::Item> EditorBlockChrome::menuItems()
{
    if (!m_menu)
        return {};
    if (m_menu->turnIntoTypes)
        return BlockChromeMenuModel::turnIntoItems(*m_menu->turnIntoTypes);
    const int count = int(m_blocks.spans().size());
    if (m_menu->blockIndex < 0 || m_menu->blockIndex >= count)
        return {};
    auto items = BlockChromeMenuModel::items(m_menu->blockIndex, count);
    if (!m_blocks.convertTargets(m_menu->blockIndex).empty())
        items.push_back({u"Turn into"_qs, u"arrow.2.squarepath"_qs});
    return items;
}

bool EditorBlockChrome::openMenu(int blockIndex, const QRectF& anchorRect)
{
    if (blockIndex < 0 || blockIndex >= int(m_blocks.spans().size()))
        return false;
    if (closeOtherMenus)
        closeOtherMenus();
    m_menu = MenuState {blockIndex, 0, anchorRect, std::nullopt, std::nullopt};
    refreshMenu(true);
    return true;
}

void EditorBlockChrome::refreshMenu(bool place)
{
    const auto items = menuItems();
    if (!m_menu || items.empty()) {
        dismissMenu();
        return;
    }
    if (!m_menuView) {
        m_menuView = new BlockChromeMenuView(m_view.viewport());
        m_menuView->onSelect = [this](int row) {
            if (!m_menu)
                return;
            m_menu->highlighted = row;
            applyMenuHighlighted();
        };
        m_menuView->symbolGlyph = &GlyphButton::glyph;
        m_menuView->onHighlight = [this](int row) {
            if (m_menu)
                m_menu->highlighted = row;
        };
    }
    m_menuView->setItems(items, m_menu->highlighted);
    if (place)
        placeMenu();
    revealMenuHighlight();
    menuFrameWidget()->show();
    menuFrameWidget()->raise();
}

void EditorBlockChrome::placeMenu()
{
    if (!m_menu || !m_menuView)
        return;
    const QSize fitting = m_menuView->sizeHint();
    const auto placed = EditorMenuPlacement::place(m_menu->anchor, QSizeF(fitting), visibleRect(), m_menu->side);
    m_menu->side = placed.side;
    m_menu->maxHeight = placed.maxHeight;
    applyMenuFrame(placed.frame);
}

bool EditorBlockChrome::dismissMenu()
{
    if (!m_menu)
        return false;
    m_menu.reset();
    if (QWidget* frame = menuFrameWidget()) {
        frame->hide();
        frame->deleteLater(); // the scroll area takes the rows with it
        m_menuView = nullptr;
        m_menuScroll = nullptr;
    }
    return true;
}

bool EditorBlockChrome::moveMenuHighlight(int delta)
{
    if (!m_menu)
        return false;
    const int count = int(menuItems().size());
    m_menu->highlighted = count == 0 ? 0 : std::clamp(m_menu->highlighted + delta, 0, count - 1);
    refreshMenu(false);
    return true;
}

bool EditorBlockChrome::applyMenuHighlighted()
{
    if (!m_menu)
        return false;
    const auto items = menuItems();
    if (items.empty())
        return false;
    const int row = m_menu->highlighted;
    if (row < 0 || row >= int(items.size())) {
        dismissMenu();
        return true;
    }
    if (!items[size_t(row)].enabled)
        return true; // a disabled row keeps the menu open
    const int block = m_menu->blockIndex;
    if (m_menu->turnIntoTypes) {
        const auto types = *m_menu->turnIntoTypes;
        dismissMenu();
        m_blocks.performConvert(block, types[size_t(row)]);
        return true;
    }
    using A = BlockChromeMenuModel::Action;
    if (row < 4) {
        dismissMenu();
        m_blocks.performBlockAction(std::array {A::delete_, A::duplicate, A::moveUp, A::moveDown}[size_t(row)], block);
        return true;
    }
    const auto targets = m_blocks.convertTargets(block);
    if (targets.empty()) {
        dismissMenu();
        return true;
    }
    m_menu->turnIntoTypes = targets;
    m_menu->highlighted = 0;
    refreshMenu(true);
    return true;
}

std::optional<QRectF> EditorBlockChrome::caretAnchorRect() const
{
    const int location = m_view.selectedRange().location;
    LayoutManager& layout = m_view.layoutManager();
    if (layout.numberOfGlyphs() == 0)
        return std::nullopt;
    const int length = location < m_view.string().size() ? 1 : 0;
    const TextRange glyphs = layout.glyphRangeForCharacterRange(TextRange(location, length));
    return layout.boundingRectForGlyphRange(glyphs).translated(m_view.textContainerOrigin());
}

bool EditorBlockChrome::handleMenuShortcut()
{
    const QString text = m_view.string();
    const int location = std::clamp(m_view.selectedRange().location, 0, int(text.size()));
    const int line = int(QStringView(text).left(location).count(u'\n'));
    const auto block = BlockLines::blockIndexForLine(m_blocks.spans(), line);
    if (!block)
        return false;
    return openMenu(*block, caretAnchorRect().value_or(QRectF()));
}

// --- clicks and the marquee

bool EditorBlockChrome::handleBlockSelectionClick(QPointF at, bool shift, bool command)
{
    const int index = m_view.characterIndexForViewPoint(at);
    const QString text = m_view.string();
    const int line = int(QStringView(text).left(std::clamp(index, 0, int(text.size()))).count(u'\n'));
    const auto block = BlockLines::blockIndexForLine(m_blocks.spans(), line);
    if (m_blocks.handleBlockSelectionClick(block, index, shift, command))
        return true;
    if (shift || command)
        return false;
    if (!m_blocks.beginMarquee(at, geometries(), m_view.editorColumnRect()))
        return false;
    m_view.setFocus(Qt::MouseFocusReason);
    updateMarquee(at);
    return true;
}

void EditorBlockChrome::updateMarquee(QPointF at)
{
    const auto rect = m_blocks.updateMarquee(at);
    if (!rect)
        return;
    if (!m_marqueeView)
        m_marqueeView = new MarqueeOverlayView(m_view.viewport());
    m_marqueeView->setGeometry(QRectF(m_view.widgetPoint(rect->topLeft()), rect->size()).toRect());
    m_marqueeView->show();
    m_marqueeView->raise();
    // Halos of the touched blocks while dragging; the state stays a marquee.
    setHighlightFrames(BlockHover::highlightFrames(MarqueeSelection::blocks(*rect, geometries()), geometries(), m_runs));
}

void EditorBlockChrome::endMarquee()
{
    m_blocks.endMarquee(geometries(), [this](QPointF p) { return m_view.characterIndexForViewPoint(p); });
    refreshHighlights();
    if (m_marqueeView) {
        m_marqueeView->hide();
        m_marqueeView->deleteLater();
        m_marqueeView = nullptr;
    }
}

} // namespace tollvane
