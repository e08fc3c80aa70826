#include "editor/textview/MarkdownTextView.h"
#include "editor/textview/MarkdownDropOverlay.h"

#include "design/views/Toast.h"
#include "editor/blocks/BlockMove.h"
#include "editor/blocks/Toggles.h"
#include "editor/inline/InlineLink.h"
#include "editor/inline/views/InlineLinkURLPanel.h"
#include "editor/markdown/TablePaint.h"
#include "editor/markdown/HitRects.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Folds.h"
#include "markdown/CalloutBlock.h"
#include "markdown/LinkSpan.h"
#include "editor/text/LayoutManager.h"
#include "markdown/EditorFonts.h"
#include "markdown/StyleRun.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/textview/BlockHandleInput.h"
#include "editor/textview/BlockKeysInput.h"
#include "editor/textview/BlockLayerHooks.h"
#include "editor/textview/BlockLayerInput.h"
#include "editor/textview/BlockSelectionInput.h"
#include "editor/textview/CalloutIconInput.h"
#include "editor/textview/FindShortcut.h"
#include "editor/textview/InlineToolbarInput.h"
#include "editor/textview/NoteClicksInput.h"
#include "editor/textview/TableChromeInput.h"
#include "editor/textview/ToggleMarkerInput.h"
#include "editor/textview/TypingMenusInput.h"
#include "editor/textview/InlineMenuTools.h"
#include "editor/text/TextStorage.h"
#include "editor/text/UndoManager.h"
#include "markdown/LineLexer.h"
#include "markdown/MarkdownText.h"
#include "markdown/SameLineDelta.h"
#include "design/ActiveLineTypingFont.h"
#include "editor/markdown/RestylePipeline.h"
#include "markdown/TaskLine.h"
#include "vault/VaultTaskFold.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/VaultWriter.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QDesktopServices>
#include <QMenu>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimeZone>

namespace tollvane {

// --- the host

MarkdownTextView::MarkdownTextView(QWidget* parent)
    : QWidget(parent)
    , m_view(new DropAwareTextView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setDrawsBackground(false);
    m_coordinator = std::make_unique<Coordinator>(*m_view);
    m_toasts = new ToastHost(this);
    m_coordinator->writeBack = [this](const QString& text) {
        if (m_filling || text == m_boundText)
            return;
        m_boundText = text;
        Q_EMIT textEdited(text);
    };
    m_coordinator->showToast = [this](const ToastMessage& message) { m_toasts->setMessage(message); };
    m_view->onFileDrop = [c = m_coordinator.get()](const QList<QUrl>& urls, int index) {
        return c->handleFileDrop(urls, index);
    };
    connect(m_view, &DropAwareTextView::toggleFoldChanged, this,
        [c = m_coordinator.get(), v = m_view] { c->restyler().setCollapsedToggles(v->collapsedToggles); });
    auto* c = m_coordinator.get();
    m_view->blockHooks() = blockLayerHooks(
        [v = m_view] { return v->collapsedToggles; }, [v = m_view] { return v->collapsedHeadings; });
    m_menuTools = std::make_unique<InlineMenuTools>();
    c->menuTools = m_menuTools.get();
    c->imageOpenPanelPresenter = [this] { return presentImageOpenPanel(this); };
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [c] { c->repositionSlashMenuOnScroll(); });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [c] { c->repositionSlashMenuOnScroll(); });
    m_blocks = std::make_unique<BlockController>(*this);
    m_toolbar = new InlineToolbarController(*this, this);
    m_tableChrome = new TableChromeController(*this, this);
    wireBlockAndToolbarKeys();
    wireTableChrome();
    wirePointer();
    wireBlockChrome();
    wireBlockActions();
    wireFoldMemory();
    installInputHandlers();
    m_view->setSelectedRange(TextRange(0, 0));
}

// The tools' input, in the order the key chains give them: a drag in flight is cancelled before any menu closes,
// a menu closes before the block selection goes; Tab indents selected blocks before a menu takes it.
void MarkdownTextView::installInputHandlers()
{
    m_view->installInputHandler<TableChromeInput>(*this);
    m_view->installInputHandler<BlockLayerInput>(*m_blocks);
    m_view->installInputHandler<TypingMenusInput>(*m_coordinator);
    m_view->installInputHandler<NoteClicksInput>(*m_coordinator);
    m_view->installInputHandler<ToggleMarkerInput>(*this);
    m_view->installInputHandler<CalloutIconInput>(*this);
    m_view->installInputHandler<InlineToolbarInput>(*this);
    m_view->installInputHandler<BlockSelectionInput>(*this);
    m_view->installInputHandler<BlockKeysInput>(*this);
    m_view->installInputHandler<BlockHandleInput>(*m_chrome);
    connect(&m_view->installInputHandler<FindShortcut>(), &FindShortcut::findRequested, this,
        &MarkdownTextView::findRequested);
}

void MarkdownTextView::wireBlockAndToolbarKeys()
{
    BlockController* b = m_blocks.get();
    InlineToolbarController* t = m_toolbar;
    m_coordinator->afterTextChange = [t] { t->scheduleInlineToolbarSettle(); };
    m_coordinator->afterSelectionChange = [t] { t->scheduleInlineToolbarSettle(); };
    m_coordinator->afterReseed = [b, t] {
        b->discardOnExternalEdit();
        t->dismissInlineToolbarIfVisible();
    };
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [t] { t->handleScroll(); });
}

MarkdownTextView::~MarkdownTextView()
{
    m_coordinator->releaseOwnedUndoManager();
    // The view goes first, while the tools its hooks call still stand: closing the window would otherwise
    // deactivate a view whose hooks reach tools already gone.
    delete m_view;
    m_view = nullptr;
    m_coordinator.reset();
}

QString MarkdownTextView::text() const
{
    return m_view->string();
}

quint64 MarkdownTextView::textGeneration() const
{
    return m_view->textChangeSerial();
}

int MarkdownTextView::selectionLocation() const
{
    return m_view->selectedRange().location;
}

int MarkdownTextView::selectionLength() const
{
    return m_view->selectedRange().length;
}

void MarkdownTextView::setSelection(int location, int length)
{
    const int size = int(m_view->string().size());
    const int from = std::clamp(location, 0, size);
    m_view->setSelectedRange(TextRange(from, std::clamp(length, 0, size - from)));
}

void MarkdownTextView::applyWholeDocumentReplacement(const QString& text, int caretLocation)
{
    m_coordinator->withStructuralUndoGroup(
        [&] { m_coordinator->applyWholeDocumentReplacement(text, caretLocation); });
}

QSet<int> MarkdownTextView::collapsedToggles() const
{
    return m_view->collapsedToggles;
}

void MarkdownTextView::setCollapsedToggles(const QSet<int>& ordinals)
{
    if (m_view->collapsedToggles == ordinals)
        return;
    m_view->collapsedToggles = ordinals;
    emit m_view->toggleFoldChanged();
}

void MarkdownTextView::writeBlocksToClipboard(const QString& markdown)
{
    auto* data = new QMimeData;
    data->setText(markdown);
    data->setData(BlockClipboard::blocksType(), markdown.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<QString> MarkdownTextView::clipboardBlocks() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(BlockClipboard::blocksType()))
        return std::nullopt;
    return QString::fromUtf8(data->data(BlockClipboard::blocksType()));
}

void MarkdownTextView::wireBlockChrome()
{
    m_outline = new EditorOutlineChrome(*m_view, this);
    EditorOutlineChrome* outline = m_outline;
    outline->restyleAll = [c = m_coordinator.get(), v = m_view] {
        c->restyler().setCollapsedToggles(v->collapsedToggles);
        c->restyler().setCollapsedHeadings(v->collapsedHeadings);
        c->restyler().restyleAll();
    };
    connect(m_view, &DropAwareTextView::toggleFoldChanged, outline, &EditorOutlineChrome::scheduleUpdate);
    connect(m_view, &DropAwareTextView::headingFoldChanged, outline, &EditorOutlineChrome::scheduleUpdate);
    // The rail's reservation changes the container's width: it goes first, so the restyle measures once. A new
    // width re-wraps table cells and moves embeds; the restyler decides whether the column changed.
    connect(m_view, &DropAwareTextView::frameSizeChanged, outline, [c = m_coordinator.get(), outline] {
        outline->applyReservation();
        c->restyler().columnWidthMayHaveChanged();
        outline->scheduleUpdate();
    });
    m_chrome = new EditorBlockChrome(*m_view, *m_blocks, this);
    EditorBlockChrome* chrome = m_chrome;
    auto* c = m_coordinator.get();
    chrome->applyPlainEdit = [c](const QString& text, int caret) { c->applyWholeDocumentReplacement(text, caret); };
    chrome->openSlashMenu = [c](const QString& before, int caret) { c->handleSlashTyped(before, caret); };
    chrome->closeOtherMenus = [this] {
        if (m_coordinator->dismissNoteLinkAutocomplete())
            return;
        if (m_coordinator->slashMenuState()) {
            m_coordinator->closeSlashMenuOverlayOnly();
            return;
        }
        m_tableChrome->dismissMenu();
    };
    auto& menus = m_coordinator->chromeMenus;
    menus.dismissBlockChromeMenu = [chrome] { return chrome->dismissMenu(); };
    menus.moveBlockChromeMenuHighlight = [chrome](int delta) { return chrome->moveMenuHighlight(delta); };
    menus.applyBlockChromeMenuHighlighted = [chrome] { return chrome->applyMenuHighlighted(); };
    const auto previousText = m_coordinator->afterTextChange;
    m_coordinator->afterTextChange = [previousText, chrome, outline] {
        if (previousText)
            previousText();
        chrome->textDidChange();
        outline->scheduleUpdate();
    };
    const auto previousSelection = m_coordinator->afterSelectionChange;
    m_coordinator->afterSelectionChange = [previousSelection, chrome] {
        if (previousSelection)
            previousSelection();
        chrome->dismissMenu();
    };
    const auto previousReseed = m_coordinator->afterReseed;
    m_coordinator->afterReseed = [this, previousReseed, chrome, outline] {
        if (previousReseed)
            previousReseed();
        chrome->dismissBlockChrome();
        chrome->refreshHighlights();
        outline->scheduleUpdate();
        m_chevronCache.reset();
    };
}

void MarkdownTextView::wirePointer()
{
    auto* c = m_coordinator.get();
    InlineToolbarController* t = m_toolbar;
    connect(m_view, &DropAwareTextView::headingFoldChanged, this,
        [c, v = m_view] { c->restyler().setCollapsedHeadings(v->collapsedHeadings); });
    m_view->setChromeGeometry(this);
}

bool MarkdownTextView::applyToggleMarkerConversion()
{
    const auto r = ToggleMarkerShortcut::conversion(m_view->string(), m_view->selectedRange().location);
    if (!r)
        return false;
    applyWholeDocumentReplacement(r->newText, r->newCaretLocation);
    return true;
}

bool MarkdownTextView::isCursorGestureInFlight() const
{
    return m_blocks->isDragging();
}

bool MarkdownTextView::handleCalloutIconClick(QPointF at)
{
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view->layoutManager());
    if (!glyphs)
        return false;
    const auto head = glyphs->calloutIconHit(m_view->containerPoint(at));
    const QString text = m_view->string();
    if (!head || head->location < 0 || head->end() > text.size()
        || !CalloutBlock::parse(QStringView(text).sliced(head->location, head->length)))
        return false;
    return presentCalloutTypeMenu(*head, at);
}

bool MarkdownTextView::presentCalloutTypeMenu(TextRange headLineRange, QPointF viewPoint)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (auto type : {CalloutBlock::CalloutType::note, CalloutBlock::CalloutType::tip, CalloutBlock::CalloutType::info,
             CalloutBlock::CalloutType::warning, CalloutBlock::CalloutType::danger, CalloutBlock::CalloutType::success,
             CalloutBlock::CalloutType::question}) {
        const QString raw = CalloutBlock::rawValue(type).toString();
        QString title = raw;
        title[0] = title[0].toUpper();
        menu->addAction(title, this, [this, headLineRange, raw] {
            const QString text = m_view->string();
            const auto rewritten = CalloutRewrite::rewrittenText(text, headLineRange.location, headLineRange.length, raw);
            if (!rewritten)
                return;
            applyWholeDocumentReplacement(
                *rewritten, std::min(m_view->selectedRange().location, int(rewritten->size())));
        });
    }
    menu->popup(m_view->viewport()->mapToGlobal(m_view->widgetPoint(viewPoint).toPoint()));
    return true;
}

std::vector<std::pair<int, QRectF>> MarkdownTextView::headingChevronZones() const
{
    std::vector<std::pair<int, QRectF>> out;
    const quint64 serial = m_view->textChangeSerial();
    // The chevrons follow the text and the folds; their rects are measured for the visible lines only, so a
    // paint never lays out the whole note.
    if (!m_chevronCache || m_chevronCache->serial != serial || m_chevronCache->collapsed != m_view->collapsedHeadings
        || m_chevronCache->text.size() != m_view->textStorage().length()) {
        const QString text = m_view->string();
        m_chevronCache = ChevronCache {serial, m_view->collapsedHeadings, text,
            text.contains(u'#') ? HeadingFolds::chevrons(text, m_view->collapsedHeadings) : std::vector<HeadingFolds::Chevron> {}};
    }
    if (m_chevronCache->chevrons.empty())
        return out;
    LayoutManager& layout = m_view->layoutManager();
    const QPointF origin = m_view->textContainerOrigin();
    const QRectF visible = m_view->visibleRect().adjusted(0, -64, 0, 64).translated(-origin);
    const TextStorage& storage = m_view->textStorage();
    const auto& chevrons = m_chevronCache->chevrons;
    const auto bottomOf = [&](const HeadingFolds::Chevron& c) {
        const int p = storage.paragraphIndex(std::min(c.location, storage.length()));
        return layout.paragraphTop(p) + layout.paragraphHeight(p);
    };
    // The chevrons are in text order: the first one near the view is found by halving.
    const auto first = std::partition_point(
        chevrons.begin(), chevrons.end(), [&](const HeadingFolds::Chevron& c) { return bottomOf(c) < visible.top(); });
    for (auto it = first; it != chevrons.end(); ++it) {
        const auto& chevron = *it;
        const int paragraph = storage.paragraphIndex(std::min(chevron.location, storage.length()));
        const double top = layout.paragraphTop(paragraph);
        if (top > visible.bottom())
            break;
        if (top + layout.paragraphHeight(paragraph) < visible.top())
            continue;
        const TextRange glyphs = layout.glyphRangeForCharacterRange(TextRange(chevron.location, chevron.length));
        if (glyphs.location >= layout.numberOfGlyphs())
            continue;
        // The marker may be concealed to nothing: the zone is at least a 16-point square where it stands.
        const QRectF marker = layout.boundingRectForGlyphRange(glyphs).translated(origin);
        const QPointF centre(marker.left() + std::max(8.0, marker.width() / 2), marker.center().y());
        const double side = std::max({16.0, marker.width(), marker.height()});
        out.push_back({chevron.ordinal, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side)});
    }
    return out;
}

EditorCursor::Zones MarkdownTextView::cursorZones()
{
    ZonesKey key {m_view->textChangeSerial(), m_view->viewport()->width(), m_view->verticalScrollBar()->value(),
        m_view->collapsedToggles, m_view->collapsedHeadings};
    if (m_zonesKey != key) {
        m_zonesKey = key;
        m_zones = {};
        const QString text = m_view->string();
        const QPointF origin = m_view->textContainerOrigin();
        if (auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view->layoutManager())) {
            m_zones.checkboxRects = HitRects::checkboxHitRects(*glyphs, origin, CheckboxHit::markers(text));
            m_zones.calloutIconRects = HitRects::calloutIconHitRects(*glyphs, origin);
            m_zones.wikilinkRects
                = HitRects::inTextCursorRects(*glyphs, origin, m_coordinator->resolvedWikilinkRanges());
            std::vector<TextRange> labels;
            for (const auto& link : LinkSpan::all(text))
                labels.push_back(link.labelRange);
            m_zones.linkRects = HitRects::inTextCursorRects(*glyphs, origin, labels);
            // The chevrons the layout manager paints in view (the zones follow the scroll), over their tag areas.
            for (const auto& chevron : ChevronPaint::recordsIn(*glyphs, m_view->visibleRect().translated(-origin)).chevrons)
                m_zones.toggleChevronRects.push_back(chevron.hitRect.translated(origin));
        }
        for (const auto& [ordinal, rect] : headingChevronZones())
            m_zones.toggleChevronRects.push_back(rect);
        m_zones.tables = tableGeometries();
        m_zones.columnRect = m_view->editorColumnRect();
    }
    EditorCursor::Zones zones = m_zones;
    if (QWidget* overlay = m_chrome ? m_chrome->overlay() : nullptr; overlay && overlay->isVisible())
        zones.blockChromeOverlayFrame = QRectF(m_view->viewPoint(overlay->geometry().topLeft()), QSizeF(overlay->size()));
    if (QWidget* menu = m_chrome ? m_chrome->menuView() : nullptr; menu && menu->isVisible())
        zones.menuFrames.push_back(QRectF(m_view->viewPoint(menu->geometry().topLeft()), QSizeF(menu->size())));
    // Menus come and go without a text change.
    for (QWidget* overlay : {m_coordinator->slashMenuOverlay(), m_coordinator->noteLinkOverlay()})
        if (overlay && overlay->isVisible())
            zones.menuFrames.push_back(m_coordinator->slashMenuOverlayFrame());
    return zones;
}

void MarkdownTextView::wireTableChrome()
{
    TableChromeController* t = m_tableChrome;
    m_view->setMouseTracking(true);
    m_view->viewport()->setMouseTracking(true);
    auto& menus = m_coordinator->chromeMenus;
    menus.dismissTableChromeMenu = [t] { return t->dismissMenu(); };
    menus.moveTableChromeMenuHighlight = [t](int delta) { return t->moveMenuHighlight(delta); };
    menus.applyTableChromeMenuHighlighted = [t] { return t->applyMenuHighlighted(); };
    const auto previousText = m_coordinator->afterTextChange;
    m_coordinator->afterTextChange = [previousText, t] {
        if (previousText)
            previousText();
        t->dismissTableChrome();
    };
    const auto previousSelection = m_coordinator->afterSelectionChange;
    m_coordinator->afterSelectionChange = [previousSelection, t] {
        if (previousSelection)
            previousSelection();
        t->dismissTableChrome();
    };
}

int MarkdownTextView::caret() const
{
    return m_view->selectedRange().location;
}

EditorOverlayHost* MarkdownTextView::overlayHost() const
{
    return &m_view->overlayHost();
}

QWidget* MarkdownTextView::overlayParent() const
{
    return m_view->viewport();
}

QRectF MarkdownTextView::containerRect() const
{
    return m_view->visibleRect();
}

bool MarkdownTextView::applyEdit(const TableEdit& edit)
{
    const int caret = edit.caret.value_or(m_view->selectedRange().location);
    m_coordinator->clearLastUndoEdit(); // its own undo step, never merged with typing
    return m_view->guardedEdit(edit.range, edit.replacement, caret);
}

bool MarkdownTextView::applyStructuralEdit(const TableEdit& edit)
{
    bool done = false;
    m_coordinator->withStructuralUndoGroup([&] { done = applyEdit(edit); });
    return done;
}

void MarkdownTextView::deleteTableBlock(LineRange lines)
{
    const QString text = m_view->string();
    const auto& spans = ChainBlocks::outline(text);
    const auto it = std::find_if(spans.begin(), spans.end(), [&](const BlockSpan& s) { return s.lineRange == lines; });
    if (it == spans.end())
        return;
    const auto after = BlockEdit::delete_(BlockLines::split(text), spans, it->index);
    if (!after)
        return;
    const QString newText = BlockLines::join(*after);
    const int caret = std::min(int(newText.size()), BlockLines::lineStartOffset(*after, lines.lowerBound));
    applyWholeDocumentReplacement(newText, caret);
}

void MarkdownTextView::closeOtherMenus()
{
    if (m_coordinator->dismissNoteLinkAutocomplete())
        return;
    if (m_coordinator->slashMenuState()) {
        m_coordinator->dismissOpenMenu();
        return;
    }
    if (m_coordinator->chromeMenus.dismissBlockChromeMenu)
        m_coordinator->chromeMenus.dismissBlockChromeMenu();
}

std::pair<double, double> MarkdownTextView::baseRowHeights() const
{
    return {EditorFonts::defaultLineHeight(MarkdownEditorStyle::font(MarkdownEditorStyle::Role::tableHeaderRow)),
        EditorFonts::defaultLineHeight(MarkdownEditorStyle::font(MarkdownEditorStyle::Role::tableRow))};
}

QList<TableHover::BlockGeometry> MarkdownTextView::tableGeometries() const
{
    QList<TableHover::BlockGeometry> out;
    MarkdownGlyphLayoutManager& layout = m_coordinator->restyler().layoutManager();
    const int length = m_view->textStorage().length();
    for (const TableGridPaint& grid : layout.tableGrids()) {
        QList<QRectF> rows;
        for (const TextRange& row : grid.rowLineRanges) {
            const TextRange characters = TextRange(row.location, std::max(1, row.length)).clamped(length);
            if (characters.isEmpty())
                continue;
            const TextRange glyphs = layout.glyphRangeForCharacterRange(characters);
            if (glyphs.isEmpty())
                continue;
            rows << m_view->viewRect(layout.lineFragmentRectForGlyphAtIndex(glyphs.location));
        }
        // One entry per table in text order: the chrome names a table by its ordinal.
        out << TableChromeGeometry::buildBlockGeometry(rows, grid.columnBoundaries).value_or(TableHover::BlockGeometry {});
    }
    return out;
}

void MarkdownTextView::blockSelectionDidChange(const BlockSelection::State&)
{
    if (m_chrome)
        m_chrome->refreshHighlights();
    m_view->setNeedsDisplay();
}

TextRange MarkdownTextView::selectedRange() const
{
    return m_view->selectedRange();
}

bool MarkdownTextView::isPresentable() const
{
    return isVisible() && window() && window()->isActiveWindow() && !m_view->visibleRect().isEmpty();
}

bool MarkdownTextView::replace(TextRange range, const QString& text, TextRange selectAfter)
{
    bool done = false;
    m_coordinator->withStructuralUndoGroup([&] { done = m_view->guardedEdit(range, text, selectAfter.location); });
    if (done)
        setSelection(selectAfter.location, selectAfter.length);
    return done;
}

std::optional<QRectF> MarkdownTextView::screenRect(TextRange range) const
{
    LayoutManager& layout = m_view->layoutManager();
    const TextRange characters = range.clamped(m_view->textStorage().length());
    if (characters.isEmpty())
        return std::nullopt;
    const TextRange glyphs = layout.glyphRangeForCharacterRange(characters);
    if (glyphs.isEmpty())
        return std::nullopt;
    const QRectF bounds = m_view->viewRect(layout.boundingRectForGlyphRange(glyphs));
    const QPointF topLeft = m_view->viewport()->mapToGlobal(m_view->widgetPoint(bounds.topLeft()));
    return QRectF(topLeft, bounds.size());
}

QRectF MarkdownTextView::availableScreenRect() const
{
    const QScreen* s = screen();
    return s ? QRectF(s->availableGeometry()) : QRectF();
}

void MarkdownTextView::turnInto(BlockConvert::BlockType target)
{
    handleBlockConvertShortcut(target);
}

void MarkdownTextView::linkCommand()
{
    presentLinkPanel();
}

bool MarkdownTextView::presentLinkPanel()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const std::optional<QString> pasteboard = data && data->hasText() ? std::optional(data->text()) : std::nullopt;
    const auto command = InlineLink::command(m_view->string(), m_view->selectedRange(), pasteboard);
    if (!command)
        return false;
    if (m_linkPanel)
        m_linkPanel->deleteLater();
    auto* panel = new InlineLinkURLPanel(window());
    m_linkPanel = panel;
    if (const auto at = screenRect(command->anchorRange.isEmpty() ? TextRange(command->anchorRange.location, 1)
                                                                  : command->anchorRange))
        panel->move(panel->parentWidget()->mapFromGlobal(at->bottomLeft().toPoint()));
    const auto cmd = *command;
    panel->present(cmd.initialURL, [this, cmd](const QString& field) {
        // The commit reads the text as it is now; a link that moved meanwhile is left alone.
        if (const auto r = InlineLink::commit(m_view->string(), cmd, field))
            replace(r->range, r->replacementText, r->selectedRangeAfter);
        if (m_linkPanel)
            m_linkPanel->deleteLater();
        m_view->setFocus();
    }, [this] {
        if (m_linkPanel)
            m_linkPanel->deleteLater();
        m_view->setFocus();
    });
    return true;
}

InlineToolbarBlocks MarkdownTextView::blocks() const
{
    return InlineToolbarBlocks::fromBlockLayer();
}

std::optional<QString> MarkdownTextView::clipboardPlainText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void MarkdownTextView::setText(const QString& text)
{
    // Whatever the fill sets off (restyling, restored folds, caret moves) is not the user's edit.
    const bool arrives = m_view->string().isEmpty();
    const QScopedValueRollback filling(m_filling, true);
    m_coordinator->reseedFromExternalTextChange(text);
    if (arrives)
        restoreFoldsForArrivedText();
    m_boundText = m_view->string();
}

void MarkdownTextView::setVaultRoot(const QString& root)
{
    m_coordinator->vaultRoot = root;
}

void MarkdownTextView::setVaultDocs(const VaultDocs& docs)
{
    m_coordinator->vaultDocs = docs;
    m_coordinator->onOpenWikilink = [this](const QString& path) {
        if (onOpenWikilink)
            onOpenWikilink(path);
    };
    auto* c = m_coordinator.get();
    c->restyler().setResolvers({}, [c](QStringView title) { return c->resolveWikilink(title); });
}

void MarkdownTextView::setFoldMemoryKey(const std::optional<QString>& key)
{
    m_coordinator->foldMemoryKey = key;
}

void MarkdownTextView::setEditable(bool editable)
{
    m_view->setEditable(editable);
}

void MarkdownTextView::setPageLayout(EditorMeasure::Mode mode)
{
    m_view->pageLayoutMode = mode;
    const auto layout = EditorMeasure::layout(mode, m_view->viewport()->width());
    m_view->setTextContainerInset(QSizeF((layout.leadingInset + layout.trailingInset) / 2, 4));
    m_coordinator->restyler().restyleAll();
}

void MarkdownTextView::setFindHighlight(const EditorFindHighlight& highlight)
{
    if (highlight.revealToken == m_lastRevealToken || !highlight.currentIndex)
        return;
    m_lastRevealToken = highlight.revealToken;
    const int i = *highlight.currentIndex;
    if (i < 0 || i >= int(highlight.ranges.size()))
        return;
    const EditorFindRange r = highlight.ranges[size_t(i)];
    const TextRange range = TextRange(r.location, r.length).clamped(m_view->textStorage().length());
    m_view->scrollRangeToVisible(range);
}

// --- the coordinator

MarkdownTextView::Coordinator::Coordinator(DropAwareTextView& view)
    : m_view(&view)
    , m_restyler(std::make_unique<EditorCoordinator>(view))
{
    undoGroupClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The restyler follows the text through this coordinator, which is the view's delegate.
    view.setDelegate(this);
    view.setEditorHost(this);
}

MarkdownTextView::Coordinator::~Coordinator()
{
    if (m_view) {
        if (m_view->delegate() == this)
            m_view->setDelegate(nullptr);
        if (m_view->editorHost() == this)
            m_view->setEditorHost(nullptr);
    }
}

bool MarkdownTextView::Coordinator::textViewShouldChangeText(TextView& view, TextRange range, const QString& replacement)
{
    ++m_hookCount;
    PendingEdit pending {range, replacement};
    const QString& text = view.string();
    pending.previousLength = int(text.size());
    const int at = std::clamp(range.location, 0, int(text.size()));
    const int end = std::clamp(range.end(), at, int(text.size()));
    pending.replacedHasLineFeed = QStringView(text).sliced(at, end - at).contains(u'\n');
    const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
    const qsizetype nl = text.indexOf(u'\n', at);
    pending.previousLine = text.sliced(start, (nl < 0 ? text.size() : nl) - start);
    m_pendingEdit = std::move(pending);
    recordUndoGroupBoundary(range, int(replacement.size()));
    return true;
}

void MarkdownTextView::Coordinator::textViewDidChangeText(TextView& view)
{
    if (writeBack)
        writeBack(view.string());
    if (view.hasMarkedText())
        return;
    if (m_view) {
        // A divider being typed stays a divider line while the caret is on it.
        const QString text = view.string();
        const int caret = std::min(view.selectedRange().location, int(text.size()));
        const int start = caret == 0 ? 0 : int(text.lastIndexOf(u'\n', caret - 1)) + 1;
        const qsizetype nl = text.indexOf(u'\n', caret);
        const QStringView line = QStringView(text).sliced(start, (nl < 0 ? text.size() : nl) - start);
        if (MarkdownEditorStyle::lineIsDivider(line))
            m_view->composingDividerLine = m_view->caretLineIndex();
        else
            m_view->composingDividerLine.reset();
    }
    const QString& current = view.string();
    const auto dirty = sameLineDirtyLines(current, RestylePipeline::activeLines(view.textStorage(), view.selectedRange()));
    m_restyler->restyleAfterEdit(dirty, m_boundedChromeFullRebuild);
    recomputeSlashMenuAfterEdit();
    recomputeNoteLinkAfterEdit();
    if (afterTextChange)
        afterTextChange();
}

namespace {

bool isBlankLine(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace() || c == u'\n')
            return false;
    return true;
}

QChar firstNonBlank(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace())
            return c;
    return {};
}

// The line holding position `at`, without its line feed; `full` gets its range with the line feed.
QStringView lineAt(QStringView text, int at, TextRange* full = nullptr)
{
    at = std::clamp(at, 0, int(text.size()));
    const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
    const qsizetype nl = text.indexOf(u'\n', at);
    const int end = nl < 0 ? int(text.size()) : int(nl);
    if (full)
        *full = TextRange::fromBounds(start, nl < 0 ? end : end + 1);
    return text.sliced(start, end - start);
}

bool dependsOnNeighbours(QStringView line)
{
    // Headings, and table rows, which style from their own table's lines: an edit beside them that keeps its
    // line plain (the restyler sends a pipe typed anywhere on it the whole way) leaves them as they were.
    if (ActiveLineTypingFont::headingLevel(line) || MarkdownText::trimmed(line).startsWith(u'|'))
        return false;
    const auto signature = SameLineDelta::signature(line.toString());
    return signature == SameLineDelta::Signature::quote || signature == SameLineDelta::Signature::structural;
}

} // namespace

bool MarkdownTextView::Coordinator::hasConcealedMarkerNeighbour(QStringView text, TextRange editedLineRange)
{
    if (editedLineRange.location > 0 && dependsOnNeighbours(lineAt(text, editedLineRange.location - 1)))
        return true;
    const int next = editedLineRange.end();
    if (next >= text.size())
        return false;
    return dependsOnNeighbours(lineAt(text, next));
}

std::optional<QSet<int>> MarkdownTextView::Coordinator::sameLineDirtyLines(
    QStringView current, const QSet<int>& newActiveLines)
{
    if (!m_pendingEdit)
        return std::nullopt;
    const PendingEdit edit = std::move(*m_pendingEdit);
    m_pendingEdit.reset();
    m_boundedPaintReuse.reset();
    m_boundedChromeFullRebuild = false;
    const int l = edit.range.location;
    const int n = edit.range.length;
    const int r = int(edit.replacement.size());
    if (l < 0 || l > current.size() || l + n > edit.previousLength)
        return std::nullopt;
    if (int(current.size()) - edit.previousLength != r - n)
        return std::nullopt;
    if (edit.replacedHasLineFeed || edit.replacement.contains(u'\n'))
        return std::nullopt;
    if (newActiveLines.size() != 1)
        return std::nullopt;
    const int a = *newActiveLines.begin();
    TextRange currentRange;
    const QStringView p = edit.previousLine;
    const QStringView c = lineAt(current, l, &currentRange);
    const auto signature = SameLineDelta::signature(c.toString());
    if (SameLineDelta::signature(edit.previousLine) == SameLineDelta::Signature::structural
        || SameLineDelta::signature(edit.previousLine) != signature)
        return std::nullopt;
    if (SameLineDelta::hasNonLocalInline(edit.previousLine) || SameLineDelta::hasNonLocalInline(c.toString()))
        return std::nullopt;
    bool addNext = false;
    if (isBlankLine(p) != isBlankLine(c)) {
        if (!isBlankLine(c) && QStringView(u"-*+").contains(firstNonBlank(c)))
            return std::nullopt;
        const int start = currentRange.location;
        if (start > 0 && !isBlankLine(lineAt(current, start - 1)))
            return std::nullopt;
        const int after = currentRange.end();
        if (after >= current.size() || currentRange.end() == start + int(c.size()))
            return std::nullopt; // no line follows
        if (!isBlankLine(lineAt(current, after)))
            return std::nullopt;
        addNext = true;
    }
    const auto& lexed = m_restyler->caches().lineRuns;
    if (a < 0 || a >= lexed.lineCount() || lexed.entryState(a).inFence)
        return std::nullopt;
    if (hasConcealedMarkerNeighbour(current, currentRange) || signature == SameLineDelta::Signature::quote)
        return std::nullopt;
    m_boundedPaintReuse = BoundedPaintReuse {l + n, int(current.size()) - edit.previousLength};
    QSet<int> lines {a};
    const QSet<int>& previousActive = m_restyler->activeLines();
    for (int line : previousActive)
        if (!newActiveLines.contains(line))
            lines.insert(line);
    if (addNext) {
        lines.insert(a + 1);
        m_boundedChromeFullRebuild = true;
    }
    return lines;
}

void MarkdownTextView::Coordinator::textViewDidChangeSelection(TextView& view)
{
    if (view.hasMarkedText())
        return;
    if (m_view)
        m_view->invalidatePlaceholderBand();
    if (m_view) {
        if (m_view->autoformatHatch.armedCaret && *m_view->autoformatHatch.armedCaret != view.selectedRange().location)
            m_view->autoformatHatch.armedCaret.reset();
        if (m_view->composingDividerLine && *m_view->composingDividerLine != m_view->caretLineIndex())
            m_view->composingDividerLine.reset();
    }
    m_restyler->textViewDidChangeSelection(view);
    recomputeSlashMenuAfterEdit();
    recomputeNoteLinkAfterEdit();
    if (afterSelectionChange)
        afterSelectionChange();
}

// --- undo grouping

void MarkdownTextView::Coordinator::recordUndoGroupBoundary(TextRange range, int replacementLength)
{
    if (!m_view)
        return;
    if (!m_mergeable || m_structural) {
        m_lastUndoEdit.reset();
        return;
    }
    const qint64 now = undoGroupClock();
    // The first piece of marked text belongs to its composition too: it is set before the view has any.
    const bool composing = m_view->isComposingEdit();
    UndoManager& undo = m_view->undoManager();
    if (!(undo.isUndoing() || undo.isRedoing())) {
        undo.setGroupsByEvent(false);
        bool newGroup = true;
        if (m_lastUndoEdit) {
            const EditContext& last = *m_lastUndoEdit;
            if (last.composing && composing)
                newGroup = false;
            else if (last.composing != composing)
                newGroup = true;
            else if (now - last.timestampMs >= 500)
                newGroup = true;
            else if (last.range.end() == range.location)
                newGroup = false;
            else if (range.end() == last.range.location)
                newGroup = false;
            else
                newGroup = !last.range.intersects(range);
        }
        if (newGroup) {
            if (undo.groupingLevel() > 0)
                undo.endUndoGrouping();
            undo.beginUndoGrouping();
            m_view->pendingMergeUndoManager = &undo;
        }
    }
    m_lastUndoEdit = EditContext {{range.location, replacementLength}, now, composing};
}

void MarkdownTextView::Coordinator::withStructuralUndoGroup(const std::function<void()>& body)
{
    m_structural = true;
    const auto finish = qScopeGuard([&] {
        m_structural = false;
        m_lastUndoEdit.reset();
        if (m_view)
            m_view->pendingMergeUndoManager = nullptr;
    });
    if (!m_view) {
        body();
        return;
    }
    UndoManager& undo = m_view->undoManager();
    if (undo.groupsByEvent() && undo.groupingLevel() > 0) {
        undo.beginUndoGrouping();
        body();
        undo.endUndoGrouping();
        return;
    }
    undo.setGroupsByEvent(false);
    while (undo.groupingLevel() > 0)
        undo.endUndoGrouping(); // the typing group
    undo.beginUndoGrouping();
    body();
    undo.endUndoGrouping();
    undo.setGroupsByEvent(true);
}

void MarkdownTextView::Coordinator::releaseOwnedUndoManager()
{
    if (!m_view)
        return;
    m_view->closeDanglingUndoGroupIfOpen();
    m_view->undoManager().removeAllActions();
}

// --- whole-text edits

void MarkdownTextView::Coordinator::applyWholeDocumentReplacement(const QString& text, int newCaretLocation)
{
    if (!m_view)
        return;
    const TextRange all(0, m_view->textStorage().length());
    m_view->guardedEdit(all, text, newCaretLocation);
}

void MarkdownTextView::Coordinator::reseedFromExternalTextChange(const QString& incoming)
{
    if (!m_view)
        return;
    const bool sameNote = foldMemoryKey && lastReseedNoteKey && *foldMemoryKey == *lastReseedNoteKey;
    lastReseedNoteKey = foldMemoryKey;
    const TextRange sel = m_view->selectedRange();
    const auto decision
        = ExternalReseedPlan::decide(m_view->string(), incoming, sel.location, sel.length, sameNote);
    using Case = ExternalReseedPlan::Decision::Case;
    if (decision.kind == Case::keep)
        return;
    m_view->setString(incoming);
    if (decision.kind == Case::reseedSelecting)
        m_view->setSelectedRange(TextRange(int(decision.location), int(decision.length))
                .clamped(m_view->textStorage().length()));
    m_view->closeDanglingUndoGroupIfOpen();
    m_view->undoManager().removeAllActions();
    m_view->undoManager().setGroupsByEvent(true);
    m_lastUndoEdit.reset();
    m_restyler->restyleAll();
    if (afterReseed)
        afterReseed();
}

// --- atomic blocks

bool MarkdownTextView::Coordinator::deleteBlockLines(LineRange lines)
{
    const QString text = m_view->string();
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    if (lines.isEmpty() || lines.upperBound > int(ranges.size()))
        return false;
    int start = ranges[size_t(lines.lowerBound)].location;
    int end = ranges[size_t(lines.upperBound - 1)].end();
    // Take one line feed with the block: the one after it, or before it at the end of the text.
    if (end < text.size())
        ++end;
    else if (start > 0)
        --start;
    bool done = false;
    withStructuralUndoGroup([&] { done = m_view->guardedEdit(TextRange::fromBounds(start, end), {}, start); });
    return done;
}

bool MarkdownTextView::Coordinator::handleBlockAtomicDelete(bool forward, BlockAtomicDelete::KeystrokeExtent extent)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const TextRange sel = m_view->selectedRange();
    // A checkbox marker or an embed needs a "[" on the caret's line or beside it; the note is split into lines
    // only then.
    const auto mayHoldMarker = [&] {
        const int at = std::clamp(sel.location, 0, int(text.size()));
        qsizetype from = at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
        if (from > 0)
            from = from == 1 ? 0 : text.lastIndexOf(u'\n', from - 2) + 1;
        qsizetype to = text.indexOf(u'\n', at);
        if (to >= 0 && to + 1 < text.size()) {
            const qsizetype next = text.indexOf(u'\n', to + 1);
            to = next < 0 ? text.size() : next;
        } else if (to < 0) {
            to = text.size();
        }
        return QStringView(text).sliced(from, to - from).contains(u'[');
    };
    if (sel.isEmpty() && mayHoldMarker()) {
        const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
        if (auto marker = BlockAtomicDelete::checkboxMarkerDeleteTarget(text, sel, forward, ranges))
            if (m_view->guardedEdit(*marker, {}, marker->location))
                return true;
        if (auto image = BlockAtomicDelete::imageDeleteTarget(text, sel.location, forward, ranges)) {
            const auto spans = ChainBlocks::outline(text);
            deleteBlockLines(spans[size_t(*image)].lineRange);
            return true;
        }
    }
    if (extent == BlockAtomicDelete::KeystrokeExtent::word)
        return false;
    const auto proposed = BlockAtomicDelete::proposedDeletionRange(text, sel, forward);
    if (!proposed)
        return false;
    const auto safe = BlockAtomicDelete::tableSafeDeletion(text, *proposed);
    if (!safe)
        return false;
    // The deletion would leave a table in pieces: delete only what keeps every table whole, or nothing.
    if (!safe->isEmpty())
        withStructuralUndoGroup([&] { m_view->guardedEdit(*safe, {}, safe->location); });
    return true;
}

// --- clicks and pastes that reach the vault

bool MarkdownTextView::Coordinator::handleCheckboxClick(int characterIndex)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const auto lines = MarkdownText::splitLines(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const int line = ChainBlocks::lineHolding(ranges, std::clamp(characterIndex, 0, int(text.size())));
    const auto indices = TaskLine::checkboxLineIndices(lines);
    const auto it = std::find(indices.begin(), indices.end(), line);
    if (line < 0 || it == indices.end())
        return false;
    const auto toggled = VaultLibrary::togglingCheckbox(text, int(it - indices.begin()));
    if (!toggled)
        return false;
    return applyCheckboxStateEdit(int(it - indices.begin()), *toggled);
}

bool MarkdownTextView::Coordinator::handleCheckboxPointClick(int characterIndex, QPointF viewPoint)
{
    if (!m_view)
        return false;
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view->layoutManager());
    if (!glyphs)
        return false;
    const QString text = m_view->string();
    const auto rects = HitRects::checkboxHitRects(*glyphs, m_view->textContainerOrigin(), CheckboxHit::markers(text));
    if (std::none_of(rects.begin(), rects.end(), [&](const QRectF& r) { return r.contains(viewPoint); }))
        return false;
    if (!CheckboxHit::ordinal(characterIndex, text))
        return false;
    return handleCheckboxClick(characterIndex);
}

bool MarkdownTextView::Coordinator::handleInlineLinkClick(int characterIndex)
{
    if (!m_view)
        return false;
    const auto url = InlineLink::clickTarget(m_view->string(), characterIndex);
    if (!url)
        return false;
    if (openURL)
        openURL(*url);
    else
        QDesktopServices::openUrl(*url);
    return true;
}

std::vector<TextRange> MarkdownTextView::Coordinator::resolvedWikilinkRanges() const
{
    std::vector<TextRange> out;
    if (!m_view)
        return out;
    const QString text = m_view->string();
    for (qsizetype open = text.indexOf(u"[["); open >= 0; open = text.indexOf(u"[[", open + 2)) {
        const qsizetype close = text.indexOf(u"]]", open + 2);
        if (close < 0)
            break;
        QStringView inner = QStringView(text).sliced(open + 2, close - open - 2);
        if (inner.contains(u'\n'))
            continue;
        if (const qsizetype bar = inner.indexOf(u'|'); bar >= 0)
            inner = inner.first(bar);
        if (!inner.isEmpty() && resolveWikilink(inner))
            out.push_back(TextRange(int(open), int(close + 2 - open)));
    }
    return out;
}

bool MarkdownTextView::Coordinator::handleImageDataPaste(const QByteArray& png, int caretLocation)
{
    if (!m_view)
        return false;
    const auto fail = [&] {
        if (showToast)
            showToast({ToastStyle::warning, QStringLiteral("Couldn't paste the image.")});
        return true; // consumed: the image is not pasted as text
    };
    if (vaultRoot.isEmpty() || png.isEmpty())
        return fail();
    const QString wanted = ClipboardImagePaste::pastedImageName(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    const auto name = VaultWriter::writeAttachment(png, wanted, vaultRoot);
    if (!name)
        return fail();
    const auto [newText, caret] = ClipboardImagePaste::insertEmbed(m_view->string(), caretLocation, *name);
    withStructuralUndoGroup([&] { applyWholeDocumentReplacement(newText, int(caret)); });
    return true;
}

bool MarkdownTextView::Coordinator::handleFileDrop(const QList<QUrl>& urls, int characterIndex)
{
    if (!m_view || urls.isEmpty())
        return false;
    if (MarkdownDragClassification::route(urls) == MarkdownDragClassification::Route::markdownImport)
        return false;
    QStringList names;
    bool failed = false;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        QFile file(info.absoluteFilePath());
        if (!url.isLocalFile() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
            failed = true;
            continue;
        }
        const auto name = vaultRoot.isEmpty() ? std::nullopt
                                              : VaultWriter::writeAttachment(file.readAll(), info.fileName(), vaultRoot);
        if (name)
            names << *name;
        else
            failed = true;
    }
    // What could not be read or written is named in a toast; the rest still lands.
    if (failed && showToast)
        showToast({ToastStyle::warning, QStringLiteral("Couldn't add the file.")});
    if (!names.isEmpty())
        applyEditorAttachmentDrop(names, std::clamp(characterIndex, 0, int(m_view->string().size())));
    return true;
}

bool MarkdownTextView::Coordinator::resolveWikilink(QStringView title) const
{
    for (const VaultDoc& doc : vaultDocs)
        if (doc.title == title)
            return true;
    return false;
}

bool MarkdownTextView::Coordinator::handleWikilinkClick(int characterIndex)
{
    if (!m_view || !onOpenWikilink)
        return false;
    const QString text = m_view->string();
    const int open = int(text.lastIndexOf(u"[[", characterIndex));
    if (open < 0)
        return false;
    const int close = int(text.indexOf(u"]]", open));
    if (close < 0 || close + 2 < characterIndex || text.mid(open, close - open).contains(u'\n'))
        return false;
    QString title = text.mid(open + 2, close - open - 2);
    if (const int bar = int(title.indexOf(u'|')); bar >= 0)
        title.truncate(bar);
    for (const VaultDoc& doc : vaultDocs)
        if (doc.title == title) {
            onOpenWikilink(doc.path);
            return true;
        }
    return false;
}

} // namespace tollvane
