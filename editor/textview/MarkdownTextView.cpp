#include "editor/textview/MarkdownTextView.h"
#include "design/Brand.h"
#include "editor/textview/MarkdownDropOverlay.h"

#include "design/QuietPal.h"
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
    m_coordinator->onOpenWikilink
        = [this](const QString& path, bool inNewTab) { Q_EMIT wikilinkOpenRequested(path, inNewTab); };
    // The page that hosts the editor answers drops first; one it leaves unanswered takes the editor's own handling.
    connect(m_view, &DropAwareTextView::filesDropped, this, [this](EditorFileDrop* drop) {
        Q_EMIT filesDropped(drop);
        if (!drop->answered())
            drop->answer(m_coordinator->handleFileDrop(drop->urls(), drop->index()));
    }, Qt::DirectConnection);
    connect(m_view, &DropAwareTextView::toggleFoldChanged, this,
        [c = m_coordinator.get(), v = m_view] { c->restyler().setCollapsedToggles(v->state().collapsedToggles); });
    auto* c = m_coordinator.get();
    m_view->blockHooks() = blockLayerHooks(
        [v = m_view] { return v->state().collapsedToggles; }, [v = m_view] { return v->state().collapsedHeadings; });
    m_menuTools = std::make_unique<InlineMenuTools>();
    c->menuTools = m_menuTools.get();
    c->imageOpenPanelPresenter = [this] { return presentImageOpenPanel(this); };
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [c] { c->repositionSlashMenuOnScroll(); });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [c] { c->repositionSlashMenuOnScroll(); });
    m_blockHost = std::make_unique<EditorBlockHost>(*this);
    m_toolbarHost = std::make_unique<EditorToolbarHost>(*this);
    m_tableHost = std::make_unique<EditorTableHost>(*this);
    m_blocks = std::make_unique<BlockController>(*m_blockHost);
    m_toolbar = new InlineToolbarController(*m_toolbarHost, this);
    m_tableChrome = new TableChromeController(*m_tableHost, this);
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

void MarkdownTextView::wireBlockChrome()
{
    m_outline = new EditorOutlineChrome(*m_view, this);
    EditorOutlineChrome* outline = m_outline;
    outline->restyleAll = [c = m_coordinator.get(), v = m_view] {
        c->restyler().setCollapsedToggles(v->state().collapsedToggles);
        c->restyler().setCollapsedHeadings(v->state().collapsedHeadings);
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
    connect(m_view, &DropAwareTextView::headingFoldChanged, this,
        [c, v = m_view] { c->restyler().setCollapsedHeadings(v->state().collapsedHeadings); });
    m_view->setChromeGeometry(this);
}

bool MarkdownTextView::applyToggleMarkerConversion()
{
    const auto r = ToggleMarkerShortcut::conversion(m_view->string(), m_view->selectedRange().location);
    if (!r)
        return false;
    m_blockHost->applyWholeDocumentReplacement(r->newText, r->newCaretLocation);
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
            m_blockHost->applyWholeDocumentReplacement(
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
    if (!m_chevronCache || m_chevronCache->serial != serial
        || m_chevronCache->collapsed != m_view->state().collapsedHeadings
        || m_chevronCache->text.size() != m_view->textStorage().length()) {
        const QString text = m_view->string();
        m_chevronCache = ChevronCache {serial, m_view->state().collapsedHeadings, text,
            text.contains(u'#') ? HeadingFolds::chevrons(text, m_view->state().collapsedHeadings)
                                : std::vector<HeadingFolds::Chevron> {}};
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
        m_view->state().collapsedToggles, m_view->state().collapsedHeadings};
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

bool MarkdownTextView::replaceAsOneStep(TextRange range, const QString& text, TextRange selectAfter)
{
    bool done = false;
    m_coordinator->withStructuralUndoGroup([&] { done = m_view->guardedEdit(range, text, selectAfter.location); });
    if (done)
        m_blockHost->setSelection(selectAfter.location, selectAfter.length);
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
            replaceAsOneStep(r->range, r->replacementText, r->selectedRangeAfter);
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

void MarkdownTextView::setText(const QString& text)
{
    // Whatever the fill sets off (restyling, restored folds, caret moves) is not the user's edit.
    const bool arrives = m_view->string().isEmpty();
    const QScopedValueRollback filling(m_filling, true);
    m_coordinator->reseedFromExternalTextChange(text);
    if (arrives)
        restoreFoldsForArrivedText();
    m_boundText = m_view->string();
    // The reseed's pass styled the text and built the chrome's caches.
    if (!m_firstRestyleReported) {
        m_firstRestyleReported = true;
        Q_EMIT firstRestyled();
    }
}

void MarkdownTextView::setVaultRoot(const QString& root)
{
    const std::optional<QString> embedRoot = root.isEmpty() ? std::nullopt : std::optional(root);
    const bool changed = m_coordinator->embedImageCache.vaultRoot != embedRoot;
    m_coordinator->vaultRoot = root;
    m_coordinator->embedImageCache.vaultRoot = embedRoot;
    if (changed && m_coordinator->embedImageCache.images)
        refreshResolvers();
}

void MarkdownTextView::setNotePath(const std::optional<QString>& path)
{
    const std::optional<QString> folder = path ? std::optional(QFileInfo(*path).absolutePath()) : std::nullopt;
    if (folder == m_coordinator->embedImageCache.noteFolder)
        return;
    m_coordinator->embedImageCache.noteFolder = folder;
    if (m_coordinator->embedImageCache.images)
        refreshResolvers();
}

void MarkdownTextView::setEmbedImages(std::function<std::optional<QImage>(const QString& path)> images)
{
    m_coordinator->embedImageCache.images = std::move(images);
    auto* c = m_coordinator.get();
    c->restyler().setEmbedImageResolver(
        [c](QStringView name) { return c->embedImageCache.embedImage(name.toString()).value_or(QImage()); });
    refreshResolvers();
}

void MarkdownTextView::refreshResolvers()
{
    auto* c = m_coordinator.get();
    std::function<std::optional<QSizeF>(QStringView)> naturalSize;
    if (c->embedImageCache.images)
        naturalSize = [c](QStringView name) -> std::optional<QSizeF> {
            const auto image = c->embedImageCache.embedImage(name.toString());
            return image && !image->isNull() ? std::optional<QSizeF>(image->size()) : std::nullopt;
        };
    c->restyler().setResolvers(std::move(naturalSize), [c](QStringView linkText) { return c->resolveWikilink(linkText); });
}

void MarkdownTextView::setVaultDocs(const VaultDocs& docs)
{
    m_coordinator->vaultDocs = docs;
    // A new answer for every link: the resolver's generation moves on.
    refreshResolvers();
}

void MarkdownTextView::setWikilinks(std::shared_ptr<const EditorWikilinks> wikilinks)
{
    m_coordinator->wikilinks = std::move(wikilinks);
    refreshResolvers();
}

void MarkdownTextView::setProvenance(const ProvenanceIndex& index)
{
    m_coordinator->restyler().setProvenance(index);
}

void MarkdownTextView::setFoldMemoryKey(const std::optional<QString>& key)
{
    m_coordinator->foldMemoryKey = key;
}

void MarkdownTextView::setEditable(bool editable)
{
    m_view->setEditable(editable);
}

void MarkdownTextView::setColorScheme(ColorScheme scheme)
{
    // Children without colours of their own (the scroll bars, the hints, the outline, the note-link menu) take
    // the palette; the painters and menus that draw by the appearance are told it.
    const QPalette palette = quietWidgetPalette(scheme);
    setPalette(palette);
    m_view->setPalette(palette);
    m_view->setInsertionPointColor(palette.color(QPalette::Text));
    TextAttributes selected = m_view->selectedTextAttributes();
    selected.setBackgroundColor(palette.color(QPalette::Highlight));
    selected.setForegroundColor(palette.color(QPalette::HighlightedText));
    m_view->setSelectedTextAttributes(selected);
    m_menuTools->scheme = scheme;
    m_toolbar->setScheme(scheme);
    m_tableChrome->setScheme(scheme);
    m_coordinator->restyler().setColorScheme(scheme);
}

void MarkdownTextView::setPageLayout(EditorMeasure::Mode mode)
{
    m_view->state().pageLayoutMode = mode;
    m_coordinator->restyler().setCompactLayout(mode == EditorMeasure::Mode::compact);
    const auto layout = EditorMeasure::layout(mode, m_view->viewport()->width());
    m_view->setTextContainerInset(QSizeF((layout.leadingInset + layout.trailingInset) / 2, 4));
    m_coordinator->restyler().restyleAll();
}

namespace {

struct FindMarkAttributes {
    TextAttributes current;
    TextAttributes other;
};

FindMarkAttributes findMarkAttributes(ColorScheme scheme)
{
    QColor other = Brand::yellow();
    other.setAlphaF(0.35f);
    // One set for the current match and one shared by all the others: a long note's thousands of marks share it.
    FindMarkAttributes marks;
    marks.current.setBackgroundColor(Brand::yellow());
    marks.current.setForegroundColor(Brand::ink());
    marks.other.setBackgroundColor(other);
    // Dark ink reads on the full yellow; on the faint one over a dark page it would not, so the text keeps the
    // appearance's ink there.
    if (scheme != ColorScheme::dark)
        marks.other.setForegroundColor(Brand::ink());
    return marks;
}

const QStringList& findMarkKeys()
{
    static const QStringList keys {TextAttributes::backgroundColorKey, TextAttributes::foregroundColorKey};
    return keys;
}

bool isMarkable(const EditorFindRange& r, int length)
{
    return r.length > 0 && r.location >= 0 && r.location + r.length <= length;
}

// Above this many matches the marks are set only around the shown text: a paragraph of "[" has one a character.
constexpr size_t windowedMarksAbove = 2000;
// The characters marked either side of the shown ones, at least.
constexpr int windowMargin = 2048;

} // namespace

// How far the text is untouched at each end since the marks were set: the marks wholly inside those stretches
// stand as they were set (the layout moves them with the edits), so only the ones between need setting again.
class FindMarkEdits : public TextStorageObserver {
public:
    explicit FindMarkEdits(TextStorage& storage)
        : m_storage(&storage)
    {
        storage.addObserver(this);
    }
    ~FindMarkEdits() override
    {
        if (m_storage)
            m_storage->removeObserver(this);
    }
    void marksSet(const LayoutManager& layout, ColorScheme scheme)
    {
        m_length = m_storage ? m_storage->length() : 0;
        m_untouchedHead = m_untouchedTail = m_length;
        m_layout = &layout;
        m_scheme = scheme;
    }
    bool holds(const LayoutManager& layout, ColorScheme scheme) const
    {
        return m_storage && m_layout == &layout && m_scheme == scheme;
    }
    int setLength() const { return m_length; }
    int untouchedHead() const { return m_untouchedHead; }
    int untouchedTail() const { return m_untouchedTail; }
    bool edited() const { return m_untouchedHead < m_length || m_untouchedTail < m_length; }
    // Where the marks are those a full set would have (the whole text when not windowed).
    std::optional<TextRange> window() const { return m_window; }
    void setWindow(std::optional<TextRange> window) { m_window = window; }

    void textStorageDidEdit(TextStorage& storage, const TextEdit& edit) override
    {
        if (!(edit.mask & TextStorage::editedCharacters))
            return;
        m_untouchedHead = std::min(m_untouchedHead, edit.editedRange.location);
        m_untouchedTail = std::min(m_untouchedTail, std::max(0, storage.length() - edit.editedRange.end()));
        if (m_window)
            m_window = windowAfter(*m_window, edit, storage.length() - edit.changeInLength);
    }
    void textStorageWillBeDestroyed(TextStorage&) override { m_storage = nullptr; }

private:
    // An edit inside the window (or at a text end it reaches) moves its marks as it moves a full set's. One on
    // or across its edge may leave marks of a full set beside it, where this set has none: the window keeps the
    // larger side of the edit.
    static TextRange windowAfter(TextRange w, const TextEdit& edit, int oldLength)
    {
        const int at = edit.editedRange.location;
        const int newEnd = edit.editedRange.end();
        const int oldEnd = newEnd - edit.changeInLength;
        if (oldEnd < w.location)
            return TextRange(w.location + edit.changeInLength, w.length);
        if (at > w.end())
            return w;
        if ((at > w.location || w.location == 0) && (oldEnd < w.end() || w.end() == oldLength))
            return TextRange(w.location, w.length + edit.changeInLength);
        const TextRange before = TextRange::fromBounds(w.location, std::max(w.location, at));
        const TextRange after = oldEnd < w.end() ? TextRange::fromBounds(newEnd, w.end() + edit.changeInLength)
                                                 : TextRange(newEnd, 0);
        return before.length >= after.length ? before : after;
    }

    TextStorage* m_storage = nullptr;
    const LayoutManager* m_layout = nullptr;
    std::optional<TextRange> m_window;
    ColorScheme m_scheme = ColorScheme::light;
    int m_length = 0;
    int m_untouchedHead = 0;
    int m_untouchedTail = 0;
};

void EditorFindHighlight::applyMarks(TextView& view, ColorScheme scheme) const
{
    LayoutManager& layout = view.layoutManager();
    const int length = view.textStorage().length();
    const FindMarkAttributes attributes = findMarkAttributes(scheme);
    std::vector<LayoutManager::TemporaryMark> marks;
    marks.reserve(ranges.size());
    for (int i = 0; i < int(ranges.size()); ++i) {
        const EditorFindRange& r = ranges[size_t(i)];
        if (!isMarkable(r, length))
            continue;
        const bool current = currentIndex == i;
        // Side by side plain marks join in the layout anyway: one mark for the run spares a copy per match.
        if (!current && !marks.empty() && marks.back().range.end() == r.location
            && marks.back().attributes.isSharedWith(attributes.other)) {
            marks.back().range.length += r.length;
            continue;
        }
        marks.push_back({TextRange(r.location, r.length), current ? attributes.current : attributes.other});
    }
    layout.replaceTemporaryAttributes(findMarkKeys(), marks);
}

std::optional<TextRange> EditorFindHighlight::rangeToReveal(int& lastRevealToken, int textLength) const
{
    if (revealToken == lastRevealToken || !currentIndex)
        return std::nullopt;
    lastRevealToken = revealToken;
    const int i = *currentIndex;
    if (i < 0 || i >= int(ranges.size()))
        return std::nullopt;
    const EditorFindRange r = ranges[size_t(i)];
    return TextRange(r.location, r.length).clamped(textLength);
}

void MarkdownTextView::setFindHighlight(const EditorFindHighlight& highlight)
{
    setFindHighlight(EditorFindHighlight(highlight));
}

void MarkdownTextView::setFindHighlight(EditorFindHighlight&& highlight)
{
    if (highlight == m_appliedFindHighlight)
        return;
    LayoutManager& layout = m_view->layoutManager();
    const ColorScheme scheme = m_coordinator->restyler().colorScheme();
    if (!m_findMarkEdits) {
        m_findMarkEdits = std::make_unique<FindMarkEdits>(m_view->textStorage());
        m_view->viewport()->installEventFilter(this);
    }
    // The marks are colours only: the view may scroll first, so a windowed set is made where it lands.
    if (const auto range = highlight.rangeToReveal(m_lastRevealToken, m_view->textStorage().length()))
        m_view->scrollRangeToVisible(*range);
    const bool windowed = highlight.ranges.size() > windowedMarksAbove;
    // A few marks changed: the window moved with the edits, and the marks set again between the untouched ends
    // are exact anyway. A windowed set turning whole is set whole.
    if ((windowed || !findMarksWindowed()) && updateFindMarks(highlight, layout, scheme)) {
    } else if (windowed) {
        m_appliedFindHighlight = std::move(highlight);
        m_findMarkEdits->marksSet(layout, scheme);
        markFindWindow(shownCharacters(), layout, scheme);
        return;
    } else {
        highlight.applyMarks(*m_view, scheme);
        m_findMarkEdits->setWindow(std::nullopt);
    }
    m_findMarkEdits->marksSet(layout, scheme);
    m_appliedFindHighlight = std::move(highlight);
}

bool MarkdownTextView::findMarksWindowed() const
{
    return m_findMarkEdits && m_findMarkEdits->window().has_value();
}

TextRange MarkdownTextView::shownCharacters() const
{
    return m_view->layoutManager().glyphRangeForBoundingRect(
        m_view->visibleRect().translated(-m_view->textContainerOrigin()));
}

void MarkdownTextView::markFindWindow(TextRange shown, LayoutManager& layout, ColorScheme scheme)
{
    // The marks a full set would have over the shown text and a screen (at least windowMargin) either side, the
    // rest none. After edits not yet found again the set ranges are moved as the layout moved the marks: those
    // before the first edit stay, those after the last move by the change in length, and between the two the
    // marks are kept as the layout left them (the edits were made where the view was, inside the window).
    const EditorFindHighlight& h = m_appliedFindHighlight;
    const std::vector<EditorFindRange>& ranges = h.ranges;
    const int length = m_view->textStorage().length();
    const int margin = std::max(shown.length, windowMargin);
    const auto bounds = [](int from, int to) { return TextRange::fromBounds(from, std::max(from, to)); };
    const TextRange w = bounds(std::max(0, shown.location - margin), std::min(length, shown.end() + margin));
    const FindMarkAttributes attributes = findMarkAttributes(scheme);
    std::vector<LayoutManager::TemporaryMark> marks;
    const auto add = [&](TextRange r, const TextAttributes& a) {
        if (r.isEmpty() || r.location < 0 || r.end() > length)
            return;
        if (!marks.empty() && marks.back().range.end() == r.location
            && (marks.back().attributes.isSharedWith(a) || marks.back().attributes == a)) {
            marks.back().range.length += r.length;
            return;
        }
        marks.push_back({r, a});
    };
    const auto addRanges = [&](size_t from, size_t to, int shift, TextRange within) {
        // The ranges are in order and apart: those that reach into `within`, by bisection.
        if (within.isEmpty())
            return;
        const auto first = std::lower_bound(ranges.begin() + from, ranges.begin() + to, within.location - shift,
            [](const EditorFindRange& r, int at) { return r.location + r.length <= at; });
        for (auto it = first; it != ranges.begin() + to && it->location + shift < within.end(); ++it) {
            const auto i = size_t(it - ranges.begin());
            const bool current = h.currentIndex && size_t(*h.currentIndex) == i;
            add(TextRange(it->location + shift, it->length), current ? attributes.current : attributes.other);
        }
    };
    if (!m_findMarkEdits->edited()) {
        addRanges(0, ranges.size(), 0, w);
    } else {
        const int head = m_findMarkEdits->untouchedHead();
        const int tailStart = m_findMarkEdits->setLength() - m_findMarkEdits->untouchedTail();
        const int delta = length - m_findMarkEdits->setLength();
        const auto touched = size_t(std::lower_bound(ranges.begin(), ranges.end(), head,
            [](const EditorFindRange& r, int at) { return r.location + r.length <= at; }) - ranges.begin());
        const auto tail = size_t(std::lower_bound(ranges.begin() + touched, ranges.end(), tailStart,
            [](const EditorFindRange& r, int at) { return r.location < at; }) - ranges.begin());
        int zoneFrom = head;
        int zoneTo = tailStart + delta;
        if (touched < tail) {
            zoneFrom = std::min(zoneFrom, ranges[touched].location);
            zoneTo = std::max(zoneTo, ranges[tail - 1].location + ranges[tail - 1].length + delta);
        }
        addRanges(0, touched, 0, bounds(w.location, std::min(w.end(), zoneFrom)));
        // The edited stretch keeps its marks wherever the window goes, until the find runs again.
        const TextRange kept = bounds(zoneFrom, zoneTo);
        for (int i = kept.location; i < kept.end();) {
            TextRange span;
            const TextAttributes a = layout.temporaryAttributes(i, &span);
            const TextRange part = span.intersection(kept);
            if (!a.isEmpty())
                add(part, a);
            i = std::max(i + 1, part.end());
        }
        addRanges(tail, ranges.size(), delta, bounds(std::max(w.location, zoneTo), w.end()));
    }
    layout.replaceTemporaryAttributes(findMarkKeys(), marks);
    m_findMarkEdits->setWindow(w);
}

bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    // Before the viewport paints, the marks reach over what it shows.
    // Marks set in another layout or appearance stay as a full set would have left them, until the next set.
    if (event->type() == QEvent::Paint && watched == m_view->viewport() && findMarksWindowed()
        && m_findMarkEdits->holds(m_view->layoutManager(), m_coordinator->restyler().colorScheme())) {
        LayoutManager& layout = m_view->layoutManager();
        const ColorScheme scheme = m_coordinator->restyler().colorScheme();
        const TextRange shown = shownCharacters();
        const TextRange w = *m_findMarkEdits->window();
        if (!shown.isEmpty() && (shown.location < w.location || shown.end() > w.end()))
            markFindWindow(shown, layout, scheme);
    }
    return QWidget::eventFilter(watched, event);
}

bool MarkdownTextView::updateFindMarks(const EditorFindHighlight& next, LayoutManager& layout, ColorScheme scheme)
{
    // After a few keys the matches are the ones set before, those after the edits moved by the change in
    // length: only the marks between the two untouched ends are set again, and the current one where it moved.
    const EditorFindHighlight& set = m_appliedFindHighlight;
    if (!m_findMarkEdits->holds(layout, scheme) || set.ranges.empty() || next.ranges.empty())
        return false;
    const int length = m_view->textStorage().length();
    const int setLength = m_findMarkEdits->setLength();
    const int delta = length - setLength;
    const int head = m_findMarkEdits->untouchedHead();
    const int tailStart = setLength - m_findMarkEdits->untouchedTail(); // where the untouched tail began
    const size_t m = set.ranges.size();
    const size_t n = next.ranges.size();
    for (const EditorFindRange& r : set.ranges)
        if (!isMarkable(r, setLength))
            return false;
    size_t before = 0;
    while (before < m && before < n && set.ranges[before] == next.ranges[before]
        && set.ranges[before].location + set.ranges[before].length <= head)
        ++before;
    size_t after = 0;
    while (after < m - before && after < n - before) {
        const EditorFindRange& old = set.ranges[m - 1 - after];
        // Strictly inside the tail: a mark where the edit ended may have grown over inserted text or come to
        // touch a kept one, and is set again so it joins as a fresh set would.
        if (old.location <= tailStart || EditorFindRange {old.location + delta, old.length} != next.ranges[n - 1 - after])
            break;
        ++after;
    }
    constexpr size_t fewMarks = 64;
    if (n - before - after > fewMarks)
        return false;
    for (size_t i = before; i < n - after; ++i)
        if (!isMarkable(next.ranges[i], length))
            return false;
    const FindMarkAttributes attributes = findMarkAttributes(scheme);
    const auto attributesOf = [&](size_t i) {
        return next.currentIndex && size_t(*next.currentIndex) == i ? attributes.current : attributes.other;
    };
    const auto clear = [&](TextRange range) {
        for (const QString& key : findMarkKeys())
            layout.removeTemporaryAttribute(key, range);
    };
    const int from = before > 0 ? next.ranges[before - 1].location + next.ranges[before - 1].length : 0;
    const int to = after > 0 ? next.ranges[n - after].location : length;
    clear(TextRange::fromBounds(from, std::max(from, to)));
    for (size_t i = before; i < n - after; ++i)
        layout.addTemporaryAttributes(attributesOf(i), TextRange(next.ranges[i].location, next.ranges[i].length));
    // The current mark among the kept ones: the old one turns plain, the new one current.
    const auto kept = [&](std::optional<int> index) -> std::optional<size_t> {
        if (!index || *index < 0 || size_t(*index) >= n)
            return std::nullopt;
        const size_t i = size_t(*index);
        return i < before || i >= n - after ? std::optional(i) : std::nullopt;
    };
    std::optional<int> oldCurrent;
    if (set.currentIndex && *set.currentIndex >= 0 && size_t(*set.currentIndex) < m) {
        const size_t i = size_t(*set.currentIndex);
        if (i < before)
            oldCurrent = int(i);
        else if (i >= m - after)
            oldCurrent = int(i) - int(m) + int(n);
    }
    for (const std::optional<int> index : {oldCurrent, next.currentIndex}) {
        const auto i = kept(index);
        if (!i)
            continue;
        const TextRange range(next.ranges[*i].location, next.ranges[*i].length);
        clear(range);
        layout.addTemporaryAttributes(attributesOf(*i), range);
    }
    return true;
}

} // namespace tollvane
