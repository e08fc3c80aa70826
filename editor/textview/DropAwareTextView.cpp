#include "editor/tables/TableCellEditing.h"
#include "editor/tables/TableMetaCaret.h"
#include "editor/textview/DropAwareTextView.h"
#include <QMouseEvent>

#include "editor/markdown/EditorPasteboard.h"
#include "editor/text/TextStorage.h"
#include "editor/text/UndoManager.h"
#include "editor/textview/CopyHtmlFlavor.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRun.h"
#include "markdown/TaskLine.h"
#include "markdown/ToggleBlock.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Toggles.h"
#include "editor/blocks/Folds.h"
#include "editor/text/ParagraphStyle.h"
#include "editor/text/TextAttributes.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/markdown/TablePaint.h"
#include "editor/text/TextContainer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

namespace tollvane {

DropAwareTextView::DropAwareTextView(QWidget* parent)
    : TextView(parent)
    , m_overlayHost(new EditorOverlayHost(viewport(), this))
{
}

bool DropAwareTextView::shiftHeld() const
{
    const Qt::KeyboardModifiers mods = m_keyModifiers ? *m_keyModifiers : QGuiApplication::queryKeyboardModifiers();
    return bool(mods & Qt::ShiftModifier);
}

void DropAwareTextView::keyDown(QKeyEvent* event)
{
    const auto previous = m_keyModifiers;
    m_keyModifiers = event->modifiers();
    TextView::keyDown(event);
    m_keyModifiers = previous;
}

DropAwareTextView::~DropAwareTextView()
{
    closeDanglingUndoGroupIfOpen();
}

EditorInputHandler& DropAwareTextView::installInputHandler(std::unique_ptr<EditorInputHandler> handler, InstallAt at)
{
    EditorInputHandler& installed = *handler;
    m_inputHandlers.insert(at == InstallAt::front ? m_inputHandlers.begin() : m_inputHandlers.end(), std::move(handler));
    return installed;
}

bool DropAwareTextView::offerKey(EditorKey key)
{
    for (const auto& handler : m_inputHandlers)
        if (handler->key(key))
            return true;
    return false;
}

bool DropAwareTextView::offerCopiedBlocksPaste()
{
    for (const auto& handler : m_inputHandlers)
        if (handler->pasteCopiedBlocks())
            return true;
    return false;
}

std::unique_ptr<EditorInputHandler> DropAwareTextView::removeInputHandler(EditorInputHandler* handler)
{
    const auto it = std::find_if(m_inputHandlers.begin(), m_inputHandlers.end(),
        [handler](const std::unique_ptr<EditorInputHandler>& h) { return h.get() == handler; });
    if (it == m_inputHandlers.end())
        return nullptr;
    if (m_pointerTaker == handler)
        m_pointerTaker = nullptr;
    auto removed = std::move(*it);
    m_inputHandlers.erase(it);
    return removed;
}

QPointF DropAwareTextView::textContainerOrigin() const
{
    const auto layout = EditorMeasure::layout(m_state.pageLayoutMode, viewport()->width());
    return {layout.leadingInset, TextView::textContainerOrigin().y() - m_state.trailingEmbedInsetHalf};
}

int DropAwareTextView::caretLineIndex() const
{
    const QString text = string();
    const int upTo = std::min(selectedRange().location, int(text.size()));
    return int(QStringView(text).first(std::max(0, upTo)).count(u'\n'));
}

DropAwareTextView::KeystrokeEntryState DropAwareTextView::keystrokeEntryState() const
{
    KeystrokeEntryState s;
    s.serial = textChangeSerial();
    s.selection = selectedRange();
    s.blockSelection = m_host ? m_host->blockSelectionName() : QStringLiteral("none");
    s.slashMenuOpen = m_host && m_host->menuOpen();
    s.chromeMenuOpen = m_host && m_host->chromeMenuOpen();
    s.hasMarkedText = hasMarkedText();
    return s;
}

void DropAwareTextView::noteKeystrokeOutcome(
    const QString& selector, const std::optional<KeystrokeEntryState>& entry, const QString& consumedBy)
{
    if (!entry || textChangeSerial() != entry->serial || selectedRange() != entry->selection)
        return;
    const auto fields = KeystrokeTrace::Fields::make(selector, consumedBy, string(), entry->selection.location,
        entry->blockSelection, entry->slashMenuOpen, entry->chromeMenuOpen, entry->hasMarkedText);
    KeystrokeTrace::write(m_state.keystrokeTraceGate, fields);
}

template<class F> QString DropAwareTextView::runChain(const QString& selector, F&& chain)
{
    const auto entry = keystrokeEntryState();
    m_lastConsumedBy = chain();
    noteKeystrokeOutcome(selector, entry, m_lastConsumedBy);
    return m_lastConsumedBy;
}

bool DropAwareTextView::offerTaskToggle(int lineStart)
{
    for (const auto& handler : m_inputHandlers)
        if (handler->taskToggleRequested(lineStart))
            return true;
    return false;
}

void DropAwareTextView::structural(const std::function<void()>& body)
{
    if (m_host)
        m_host->withStructuralUndoGroup(body);
    else
        body();
}

bool DropAwareTextView::guardedEdit(TextRange range, const QString& replacement, int caret)
{
    // The caret lands with the change, before anyone is told of either: a selection moved by the storage edit
    // itself and announced while the edit is under way restyles lines from a half-updated text.
    range = range.clamped(textStorage().length());
    const int length = textStorage().length() - range.length + int(replacement.size());
    if (!applyEdit(range, replacement, TextRange(std::clamp(caret, 0, length), 0)))
        return false;
    scrollRangeToVisible(selectedRange());
    return true;
}

bool DropAwareTextView::applyChainOutcome(const BackspaceChain::Outcome& outcome)
{
    using K = BackspaceChain::Outcome::Kind;
    switch (outcome.kind) {
    case K::demote:
    case K::outdent:
    case K::merge: {
        const ChainReplacement r = outcome.replacement;
        structural([&] { guardedEdit(r.range, r.replacementText, r.newCaretLocation); });
        break;
    }
    case K::caretMove:
        setSelectedRange(TextRange(std::clamp(outcome.location, 0, textStorage().length()), 0));
        break;
    case K::swallow:
        break;
    }
    return true;
}

void DropAwareTextView::closeDanglingUndoGroupIfOpen()
{
    if (m_state.pendingMergeUndoManager && m_state.pendingMergeUndoManager->groupingLevel() > 0)
        m_state.pendingMergeUndoManager->endUndoGrouping();
    m_state.pendingMergeUndoManager = nullptr;
    if (m_host)
        m_host->clearLastUndoEdit();
}

std::vector<TextRange> DropAwareTextView::lineLocalEmphasisDelimiterRanges(int around) const
{
    std::vector<TextRange> out;
    const TextStorage& storage = textStorage();
    if (storage.length() == 0)
        return out;
    const int p = std::clamp(around, 0, storage.length());
    const TextRange line = storage.paragraphRange(TextRange(p, 0));
    if (line.isEmpty())
        return out;
    storage.enumerateAttribute(QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey), line,
        [&](const QVariant& value, TextRange run) {
            if (value.isValid())
                out.push_back(run);
            return true;
        });
    return out;
}

// --- Backspace and Delete

bool DropAwareTextView::applyEmphasisBoundaryDelete(bool forward)
{
    const int caret = selectedRange().location;
    const auto ranges = lineLocalEmphasisDelimiterRanges(caret);
    const auto r = forward ? EmphasisBoundaryDelete::decideForward(caret, ranges)
                           : EmphasisBoundaryDelete::decideBackward(caret, ranges);
    if (!r)
        return false;
    guardedEdit(r->range, r->replacementText, r->newCaretLocation);
    return true;
}

void DropAwareTextView::applyPlainDelete(bool forward)
{
    const auto super = [&] { forward ? TextView::deleteForward() : TextView::deleteBackward(); };
    if (hasMarkedText()) {
        super();
        return;
    }
    const TextRange sel = selectedRange();
    std::optional<TextRange> pending;
    if (!sel.isEmpty())
        pending = sel;
    else if (!forward && sel.location > 0)
        pending = TextRange(sel.location - 1, 1);
    else if (forward && sel.location < textStorage().length())
        pending = TextRange(sel.location, 1);
    if (!pending) {
        super();
        return;
    }
    const auto collapse = EmphasisBoundaryDelete::collapsePair(*pending, lineLocalEmphasisDelimiterRanges(sel.location));
    if (!collapse) {
        super();
        return;
    }
    structural([&] {
        super();
        guardedEdit(collapse->range, collapse->replacementText, collapse->newCaretLocation);
    });
}

bool DropAwareTextView::applyCellJump(const std::optional<ChainReplacement>& jump)
{
    if (!jump)
        return false;
    if (!jump->replacementText.isEmpty()) {
        if (!guardedEdit(jump->range, jump->replacementText, jump->newCaretLocation))
            return false;
    }
    setSelectedRange(TextRange(std::clamp(jump->newCaretLocation, 0, textStorage().length()), 0));
    return true;
}

// The steps Backspace and Delete share before their own chains: block selections, hidden ranges, table
// metadata, toggle titles, cell edges, atomic blocks and emphasis delimiters. The consuming step's name, if any.
std::optional<QString> DropAwareTextView::applyDeleteGuards(const QString& text, TextRange sel, bool forward)
{
    const bool empty = sel.isEmpty();
    // The trace names the tools' step as the block selection's delete, the only tool that takes these keys.
    if (offerKey(forward ? EditorKey::forwardDelete : EditorKey::backspace))
        return QStringLiteral("onBlockSelectionDelete");
    if (!empty && m_hooks.hiddenRangeAdjust)
        if (auto r = m_hooks.hiddenRangeAdjust(text, sel)) {
            setSelectedRange(*r);
            return QStringLiteral("applyTableMetaRangeGuard");
        }
    if (empty && m_hooks.tableMetaBoundaryDelete)
        if (auto at = m_hooks.tableMetaBoundaryDelete(text, sel.location, forward)) {
            setSelectedRange(TextRange(*at, 0));
            return QStringLiteral("applyTableMetaDelete");
        }
    if (empty && m_hooks.toggleTitleDelete)
        if (auto r = m_hooks.toggleTitleDelete(text, sel.location, forward)) {
            structural([&] { guardedEdit(r->range, r->replacementText, r->newCaretLocation); });
            return QStringLiteral("toggleTitleBoundaryDelete");
        }
    if (empty && m_hooks.cellBoundaryDelete)
        if (applyCellJump(m_hooks.cellBoundaryDelete(text, sel.location, forward)))
            return QStringLiteral("cellBoundaryDelete");
    if (m_host && m_host->handleBlockAtomicDelete(forward, BlockAtomicDelete::KeystrokeExtent::character))
        return QStringLiteral("onBlockAtomicDelete");
    if (empty && applyEmphasisBoundaryDelete(forward))
        return QStringLiteral("applyEmphasisBoundaryDelete");
    return std::nullopt;
}

void DropAwareTextView::deleteBackward()
{
    runChain(QStringLiteral("deleteBackward"), [&]() -> QString {
        const QString text = string();
        const TextRange sel = selectedRange();
        const bool empty = sel.isEmpty();
        if (auto consumed = applyDeleteGuards(text, sel, false))
            return *consumed;
        if (empty)
            if (auto d = m_state.autoformatHatch.backspaceReplacement(text, sel.location)) {
                m_state.autoformatHatch.armedCaret.reset();
                guardedEdit(d->range, QString(), d->caret);
                return QStringLiteral("applyAutoformatHatchBackspace");
            }
        if (auto outcome = BackspaceChain::decide(text, sel, m_state.collapsedToggles, &m_hooks)) {
            applyChainOutcome(*outcome);
            return QStringLiteral("applyBackspaceChain");
        }
        applyPlainDelete(false);
        return QStringLiteral("applyPlainDelete");
    });
}

void DropAwareTextView::deleteForward()
{
    m_state.autoformatHatch.armedCaret.reset();
    runChain(QStringLiteral("deleteForward"), [&]() -> QString {
        const QString text = string();
        const TextRange sel = selectedRange();
        if (auto consumed = applyDeleteGuards(text, sel, true))
            return *consumed;
        if (auto outcome = DeleteForwardChain::decide(text, sel, m_state.collapsedToggles)) {
            applyChainOutcome(*outcome);
            return QStringLiteral("applyDeleteForwardChain");
        }
        applyPlainDelete(true);
        return QStringLiteral("applyPlainDelete");
    });
}

void DropAwareTextView::deleteWordBackward()
{
    if (m_toggleTitles.kill(false, true))
        return;
    if (m_host && m_host->handleBlockAtomicDelete(false, BlockAtomicDelete::KeystrokeExtent::word))
        return;
    TextView::deleteWordBackward();
}

void DropAwareTextView::deleteWordForward()
{
    if (m_toggleTitles.kill(true, true))
        return;
    if (m_host && m_host->handleBlockAtomicDelete(true, BlockAtomicDelete::KeystrokeExtent::word))
        return;
    TextView::deleteWordForward();
}

// Kills to a line's start stop at a toggle title's start and take a checkbox marker or an embed whole.
void DropAwareTextView::deleteToBeginningOfLine()
{
    if (!m_toggleTitles.kill(false, false)
        && !(m_host && m_host->handleBlockAtomicDelete(false, BlockAtomicDelete::KeystrokeExtent::word)))
        TextView::deleteToBeginningOfLine();
}

void DropAwareTextView::deleteToBeginningOfParagraph()
{
    if (!m_toggleTitles.kill(false, false)
        && !(m_host && m_host->handleBlockAtomicDelete(false, BlockAtomicDelete::KeystrokeExtent::word)))
        TextView::deleteToBeginningOfParagraph();
}

// Kills to the end stop at a toggle title's end; one starting inside a checkbox marker starts at the marker.
bool DropAwareTextView::prepareKillToEnd()
{
    if (m_toggleTitles.kill(true, false))
        return false;
    const QString text = string();
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    if (auto marker = BlockAtomicDelete::checkboxMarkerDeleteTarget(text, selectedRange(), true, ranges))
        setSelectedRange(TextRange(marker->location, 0));
    return true;
}

void DropAwareTextView::deleteToEndOfLine()
{
    if (prepareKillToEnd())
        TextView::deleteToEndOfLine();
}

void DropAwareTextView::deleteToEndOfParagraph()
{
    if (prepareKillToEnd())
        TextView::deleteToEndOfParagraph();
}

void DropAwareTextView::deleteBackwardByDecomposingPreviousCharacter()
{
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() && ToggleTitle::adjustedRange(string(), sel)) {
        m_toggleTitles.kill(false, false);
        return;
    }
    if (ToggleTitle::boundaryDelete(string(), sel.location, false))
        return;
    if (m_host && m_host->handleBlockAtomicDelete(false, BlockAtomicDelete::KeystrokeExtent::character))
        return;
    TextView::deleteBackwardByDecomposingPreviousCharacter();
}

// --- Return

bool DropAwareTextView::applyEnterChain(bool shiftHeld)
{
    const QString text = string();
    const TextRange sel = selectedRange();
    std::optional<ChainReplacement> outcome;
    if (shiftHeld)
        outcome = EnterChain::shiftQuoteContinuation(text, sel);
    if (!outcome)
        outcome = EnterChain::decide(text, sel, m_state.collapsedToggles, shiftHeld);
    if (!outcome)
        return false;
    guardedEdit(outcome->range, outcome->replacementText, outcome->newCaretLocation);
    return true;
}

void DropAwareTextView::insertNewline()
{
    m_state.autoformatHatch.armedCaret.reset();
    runChain(QStringLiteral("insertNewline"), [&]() -> QString {
        // The trace names the tools' step as the typing menus' apply, the only tool that takes Return.
        if (offerKey(EditorKey::returnKey))
            return QStringLiteral("onSlashMenuApplyHighlighted");
        const bool shift = shiftHeld();
        const QString text = string();
        const TextRange sel = selectedRange();
        if (sel.isEmpty() && m_hooks.tableEnter)
            if (applyCellJump(m_hooks.tableEnter(text, sel.location, shift)))
                return QStringLiteral("tableCellJump");
        if (m_toggleTitles.enter())
            return QStringLiteral("applyToggleTitleEnter");
        if (applyEnterChain(shift))
            return QStringLiteral("applyEnterChain");
        if (!sel.isEmpty()) {
            TextView::insertNewline();
            return QStringLiteral("selectionGuard");
        }
        if (m_hooks.listContinuation)
            if (auto r = m_hooks.listContinuation(text, sel.location, shift)) {
                if (guardedEdit(r->range, r->replacementText, r->newCaretLocation))
                    return QStringLiteral("listContinuation");
                TextView::insertNewline();
                return QStringLiteral("listContinuationVetoed");
            }
        TextView::insertNewline();
        return QStringLiteral("superInsertNewline");
    });
}

// --- Tab

void DropAwareTextView::insertTab()
{
    if (offerKey(EditorKey::tab))
        return;
    const QString text = string();
    const TextRange sel = selectedRange();
    if (sel.isEmpty() && m_hooks.tableCellJump && applyCellJump(m_hooks.tableCellJump(text, sel.location, true)))
        return;
    if (m_folds.listNesting(false))
        return;
    if (m_hooks.toggleTitleRange && m_hooks.toggleTitleRange(text, sel.location))
        return;
    TextView::insertTab();
}

void DropAwareTextView::insertBacktab()
{
    if (offerKey(EditorKey::backTab))
        return;
    const QString text = string();
    const TextRange sel = selectedRange();
    if (sel.isEmpty() && m_hooks.tableCellJump && applyCellJump(m_hooks.tableCellJump(text, sel.location, false)))
        return;
    if (m_folds.listNesting(true))
        return;
    TextView::insertBacktab();
}

// --- Escape, arrows, caret guard

void DropAwareTextView::cancelOperation()
{
    if (offerKey(EditorKey::escape))
        return;
    TextView::cancelOperation();
}

void DropAwareTextView::moveLeft()
{
    m_state.pendingCaretSkipDirection = ConcealedCaretSkip::Direction::left;
    TextView::moveLeft();
    m_state.pendingCaretSkipDirection = ConcealedCaretSkip::Direction::none;
}

void DropAwareTextView::moveRight()
{
    m_state.pendingCaretSkipDirection = ConcealedCaretSkip::Direction::right;
    TextView::moveRight();
    m_state.pendingCaretSkipDirection = ConcealedCaretSkip::Direction::none;
}

void DropAwareTextView::moveUp()
{
    if (offerKey(EditorKey::up))
        return;
    TextView::moveUp();
}

void DropAwareTextView::moveDown()
{
    if (offerKey(EditorKey::down))
        return;
    if (applyTrailingLineBelowTableMeta())
        return;
    TextView::moveDown();
}

bool DropAwareTextView::applyTrailingLineBelowTableMeta()
{
    if (!selectedRange().isEmpty())
        return false;
    const QString text = string();
    if (const auto exit = TableCellEditing::exitBelow(text, selectedRange().location)) {
        if (exit->range.isEmpty() && exit->replacementText.isEmpty()) {
            setSelectedRange(TextRange(exit->newCaretLocation, 0));
            return true;
        }
        return guardedEdit(exit->range, exit->replacementText, exit->newCaretLocation);
    }
    const auto insertion = TableMetaCaret::ensureTrailingLine(text);
    return insertion && guardedEdit(insertion->range, insertion->replacementText, insertion->newCaretLocation);
}

void DropAwareTextView::moveUpAndModifySelection()
{
    if (offerKey(EditorKey::extendUp))
        return;
    TextView::moveUpAndModifySelection();
}

void DropAwareTextView::moveDownAndModifySelection()
{
    if (offerKey(EditorKey::extendDown))
        return;
    TextView::moveDownAndModifySelection();
}

std::optional<int> DropAwareTextView::emphasisCaretSkipDestination(
    int proposed, ConcealedCaretSkip::Direction direction) const
{
    if (direction == ConcealedCaretSkip::Direction::none) {
        const TextStorage& storage = textStorage();
        if (proposed < 1 || proposed > storage.length())
            return std::nullopt;
        TextRange run;
        const QVariant v = storage.attribute(QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey), proposed - 1, &run);
        if (!v.isValid() || proposed >= run.end())
            return std::nullopt;
        return ConcealedCaretSkip::adjustedOffset(proposed, direction, {run});
    }
    return ConcealedCaretSkip::visibleCharacterAdvance(
        selectedRange().location, proposed, direction, lineLocalEmphasisDelimiterRanges(proposed));
}

void DropAwareTextView::setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting)
{
    if (m_state.isRedirectingSelection || range.length != 0) {
        TextView::setSelectedRange(range, affinity, stillSelecting);
        if (range.length != 0)
            for (const auto& handler : m_inputHandlers)
                handler->selectionTaken(selectedRange(), stillSelecting);
        return;
    }
    const QString text = string();
    const int length = int(text.size());
    std::optional<int> d;
    if (m_hooks.hiddenRangeAdjust)
        if (auto r = m_hooks.hiddenRangeAdjust(text, range); r && r->location != range.location)
            d = r->location;
    if (!d)
        d = emphasisCaretSkipDestination(range.location, m_state.pendingCaretSkipDirection);
    const int t = d.value_or(range.location);
    std::optional<int> target = d;
    if (m_hooks.toggleTitleRange)
        if (auto title = m_hooks.toggleTitleRange(text, t)) {
            if (t < title->location)
                target = title->location;
            else if (t > title->end())
                target = title->end();
        }
    // A skip past the last character would leave the caret beyond the text.
    if (target)
        target = std::clamp(*target, 0, length);
    if (!target && range.location > length)
        target = length;
    if (!target) {
        TextView::setSelectedRange(range, affinity, stillSelecting);
        return;
    }
    m_state.isRedirectingSelection = true;
    TextView::setSelectedRange(TextRange(*target, 0), affinity, stillSelecting);
    m_state.isRedirectingSelection = false;
}

// --- typing

void DropAwareTextView::updateAutoformatHatchAfterInsertText(const QString& typed)
{
    if (typed == u" " && AutoformatHatch::markerSpan(string(), selectedRange().location))
        m_state.autoformatHatch.armedCaret = selectedRange().location;
    else
        m_state.autoformatHatch.armedCaret.reset();
}

void DropAwareTextView::insertText(const QString& typed, TextRange replacementRange)
{
    if (m_host)
        m_host->setMergeableEditContext(true);
    const auto done = [&] {
        updateAutoformatHatchAfterInsertText(typed);
        if (m_host)
            m_host->setMergeableEditContext(false);
    };
    for (const auto& handler : m_inputHandlers)
        if (handler->typed(typed))
            return done();
    const TextRange proposed = replacementRange.location < 0 ? selectedRange() : replacementRange;
    if (m_hooks.hiddenRangeAdjust)
        if (auto r = m_hooks.hiddenRangeAdjust(string(), proposed)) {
            setSelectedRange(*r);
            return done();
        }
    if (m_toggleTitles.insert(typed, proposed))
        return done();
    for (const auto& handler : m_inputHandlers)
        if (handler->typedPastGuards(typed))
            return done();
    if (!m_state.isSlashMenuPasteInProgress && (typed == u"/" || typed == u"[")) {
        const QString before = string();
        const int caretBefore = selectedRange().location;
        TextView::insertText(typed, replacementRange);
        for (const auto& handler : m_inputHandlers)
            handler->didType(typed, before, caretBefore);
        return done();
    }
    TextView::insertText(typed, replacementRange);
    done();
}

void DropAwareTextView::setMarkedText(const QString& text, TextRange selectedRange, TextRange replacementRange)
{
    if (m_host)
        m_host->setMergeableEditContext(true);
    const bool outer = m_settingMarkedText;
    m_settingMarkedText = true;
    if (const auto title = m_toggleTitles.markedText(text, selectedRange, replacementRange))
        TextView::setMarkedText(title->text, title->selected, title->replacement);
    else
        TextView::setMarkedText(text, selectedRange, replacementRange);
    m_settingMarkedText = outer;
    if (m_host)
        m_host->setMergeableEditContext(false);
}

// --- key equivalents (Command is Ctrl here, Option is Alt)

bool DropAwareTextView::performKeyEquivalent(QKeyEvent* event)
{
    const EditorShortcut chord = EditorShortcut::from(*event);
    for (const auto& handler : m_inputHandlers)
        if (handler->shortcut(chord))
            return true;
    const int key = event->key();
    if (chord.commandAlone() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_folds.cmdEnter();
        return true;
    }
    if (chord.command && chord.option && !chord.shift && !chord.control && chord.lower == u't') {
        m_folds.foldAll();
        return true;
    }
    return TextView::performKeyEquivalent(event);
}

// --- folds

// --- clipboard

bool DropAwareTextView::offerImagePaste(const QByteArray& png, int caret)
{
    for (const auto& handler : m_inputHandlers)
        if (handler->imagePasted(png, caret))
            return true;
    return false;
}

bool DropAwareTextView::takesFileDrops() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&DropAwareTextView::filesDropped));
}

bool DropAwareTextView::offerFileDrop(const QList<QUrl>& urls, int index)
{
    EditorFileDrop drop(urls, index);
    Q_EMIT filesDropped(&drop);
    return drop.taken();
}

void DropAwareTextView::copy()
{
    if (offerKey(EditorKey::copy))
        return;
    TextView::copy();
}

void DropAwareTextView::paste()
{
    if (!isEditable())
        return;
    if (offerKey(EditorKey::paste))
        return;
    if (m_toggleTitles.adjustSelection())
        return;
    m_paste.pasteClipboard();
}

void DropAwareTextView::cut()
{
    if (offerKey(EditorKey::cut))
        return;
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() && m_hooks.hiddenRangeAdjust)
        if (auto r = m_hooks.hiddenRangeAdjust(string(), sel)) {
            setSelectedRange(*r);
            if (r->isEmpty()) // hidden text: only the selection moves; a range clamped into a title is cut
                return;
        }
    if (m_toggleTitles.adjustSelection())
        return;
    TextView::cut();
}

bool DropAwareTextView::writeSelection(QMimeData& data)
{
    if (!TextView::writeSelection(data))
        return false;
    const TextRange sel = selectedRange();
    if (!sel.isEmpty())
        // An HTML rendering beside the Markdown, for rich editors elsewhere.
        if (const auto html = CopyHtmlFlavor::render(string().mid(sel.location, sel.length)))
            data.setHtml(*html);
    return true;
}

// --- undo

void DropAwareTextView::undo()
{
    for (const auto& handler : m_inputHandlers)
        handler->willUndoOrRedo();
    closeDanglingUndoGroupIfOpen();
    if (undoManager().canUndo())
        undoManager().undo();
}

void DropAwareTextView::redo()
{
    for (const auto& handler : m_inputHandlers)
        handler->willUndoOrRedo();
    closeDanglingUndoGroupIfOpen();
    if (undoManager().canRedo())
        undoManager().redo();
}

void DropAwareTextView::didChangeText()
{
    TextView::didChangeText();
}

// --- pointer

void DropAwareTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TextView::mousePressEvent(event);
        return;
    }
    routeMouseDown(event);
}

// A mouse down means many things; the first step that takes it ends the route without the plain text click.
void DropAwareTextView::routeMouseDown(QMouseEvent* event)
{
    const QPointF at = viewPoint(event->position());
    const auto takeFocus = [this] { setFocus(Qt::MouseFocusReason); };
    for (const auto& handler : m_inputHandlers)
        handler->pointerDown(at);
    for (const auto& handler : m_inputHandlers)
        if (handler->pointerPressed(at)) {
            m_pointerTaker = handler.get();
            event->accept();
            return;
        }
    EditorClick click;
    click.at = at;
    click.characterIndex = characterIndexForViewPoint(at);
    click.shift = event->modifiers() & Qt::ShiftModifier;
    click.command = event->modifiers() & Qt::ControlModifier;
    const int index = click.characterIndex;
    const auto offerClick = [&](ClickStage stage) {
        for (const auto& handler : m_inputHandlers)
            if (handler->clicked(stage, click))
                return true;
        return false;
    };
    const auto handled = [&] {
        if (offerClick(ClickStage::marker))
            return true;
        if (const auto ordinal = ToggleChevrons::ordinal(index, string())) {
            takeFocus();
            toggleFold(*ordinal);
            return true;
        }
        if (applyHeadingChevronClick(at))
            return true;
        if (applyToggleGhostClick(at, event->type() == QEvent::MouseButtonDblClick ? 2 : 1))
            return true;
        if (applyCollapsedToggleClick(at))
            return true;
        if (offerClick(ClickStage::link))
            return true;
        if (isPointBelowLastBlock(at)) {
            for (const auto& handler : m_inputHandlers)
                handler->textDragStarted();
            applyTrailingBlockLanding();
            return true;
        }
        if (const auto cell = overflowCellCharacterIndex(at)) {
            takeFocus();
            setSelectedRange(TextRange(std::min(*cell, int(string().size())), 0));
            return true;
        }
        return offerClick(ClickStage::block);
    }();
    if (handled) {
        event->accept();
        return;
    }
    for (const auto& handler : m_inputHandlers) {
        handler->textDragStarted();
        handler->textSelectionDragging(true);
    }
    TextView::mousePressEvent(event);
}

int DropAwareTextView::characterIndexForViewPoint(QPointF viewPoint) const
{
    LayoutManager& layout = layoutManager();
    if (layout.numberOfGlyphs() == 0)
        return 0;
    const int c = layout.characterIndexForPoint(containerPoint(viewPoint));
    // A click beside a callout's head lands at the end of its title, never inside the concealed type marker.
    if (const auto snapped = CalloutCaretSnap::skipDestination(string(), c))
        return *snapped;
    return c;
}

bool DropAwareTextView::applyHeadingChevronClick(QPointF viewPoint)
{
    if (!m_chromeGeometry)
        return false;
    for (const auto& [ordinal, rect] : m_chromeGeometry->headingChevronZones()) {
        if (rect.contains(viewPoint)) {
            setFocus(Qt::MouseFocusReason);
            toggleHeadingFold(ordinal);
            return true;
        }
    }
    return false;
}

QString DropAwareTextView::toggleGhostText()
{
    return ChevronPaint::bodyGhostText();
}

// The ghosts the layout manager paints, so a click lands where the text is drawn.
std::vector<DropAwareTextView::ToggleGhost> DropAwareTextView::toggleGhosts() const
{
    std::vector<ToggleGhost> out;
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&layoutManager());
    if (!glyphs)
        return out;
    const QPointF origin = textContainerOrigin();
    for (const auto& ghost : ChevronPaint::recordsIn(*glyphs, visibleRect().translated(-origin)).ghosts)
        if (ghost.kind == ChevronPaint::Ghost::Kind::body)
            out.push_back({ghost.lineRange.location, ghost.inlineAnchor, ghost.rect.translated(origin)});
    return out;
}

bool DropAwareTextView::applyToggleGhostClick(QPointF viewPoint, int clickCount)
{
    if (clickCount != 1)
        return false;
    for (const ToggleGhost& ghost : toggleGhosts()) {
        if (!ghost.rect.adjusted(-2, -2, 2, 2).contains(viewPoint))
            continue;
        setFocus(Qt::MouseFocusReason);
        if (ghost.inlineAnchor) {
            if (const auto enter = ToggleTitle::enter(string(), ghost.lineStart);
                enter && enter->kind == ToggleTitle::Enter::Case::splice) {
                const auto& splice = enter->splice;
                guardedEdit(TextRange(splice.location, splice.length), splice.replacementText, splice.newCaretLocation);
                setSelectedRange(TextRange(std::min(splice.newCaretLocation, int(string().size())), 0));
                return true;
            }
        }
        setSelectedRange(TextRange(ghost.lineStart, 0));
        return true;
    }
    return false;
}

bool DropAwareTextView::applyCollapsedToggleClick(QPointF viewPoint)
{
    if (m_state.collapsedToggles.isEmpty())
        return false;
    const auto click = ToggleCaret::collapsedClickRedirect(
        string(), characterIndexForViewPoint(viewPoint), m_state.collapsedToggles);
    if (!click)
        return false;
    if (click->kind == ToggleCaret::CollapsedClick::Case::pastEnd) {
        applyTrailingBlockLanding();
        return true;
    }
    setFocus(Qt::MouseFocusReason);
    setSelectedRange(TextRange(std::clamp(click->offset, 0, int(string().size())), 0));
    scrollRangeToVisible(selectedRange());
    return true;
}

bool DropAwareTextView::isPointBelowLastBlock(QPointF viewPoint) const
{
    LayoutManager& layout = layoutManager();
    if (layout.numberOfGlyphs() == 0)
        return false;
    return viewPoint.y() > layout.usedRectForTextContainer().bottom() + textContainerOrigin().y();
}

void DropAwareTextView::applyTrailingBlockLanding()
{
    setFocus(Qt::MouseFocusReason);
    const auto landing = TrailingBlock::materialization(string());
    if (!landing) {
        setSelectedRange(TextRange(int(string().size()), 0));
        scrollRangeToVisible(selectedRange());
        return;
    }
    guardedEdit(landing->range, landing->replacementText, landing->caretLocation);
    // The caret lands even when the edit was refused.
    setSelectedRange(TextRange(std::min(landing->caretLocation, int(string().size())), 0));
    scrollRangeToVisible(selectedRange());
}

std::optional<QRectF> DropAwareTextView::editorColumnRect() const
{
    LayoutManager& layout = layoutManager();
    if (layout.numberOfGlyphs() == 0)
        return std::nullopt;
    const QPointF origin = textContainerOrigin();
    const auto measure = EditorMeasure::layout(m_state.pageLayoutMode, viewport()->width());
    const double left = origin.x() + textContainer().lineFragmentPadding();
    const double right = origin.x() + measure.columnWidth;
    const double bottom = layout.usedRectForTextContainer().bottom() + origin.y();
    return QRectF(left, origin.y(), std::max(0.0, right - left), std::max(0.0, bottom - origin.y()));
}

void DropAwareTextView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = viewPoint(event->position());
    if (m_pointerTaker) {
        m_pointerTaker->pointerDragged(at);
        event->accept();
        return;
    }
    if (event->buttons() & Qt::LeftButton)
        for (const auto& handler : m_inputHandlers)
            if (handler->pointerDragged(at)) {
                event->accept();
                return;
            }
    if (!(event->buttons() & Qt::LeftButton))
        for (const auto& handler : m_inputHandlers)
            handler->hovered(at);
    if (m_chromeGeometry && !m_chromeGeometry->isCursorGestureInFlight())
        EditorCursor::apply(*viewport(), EditorCursor::resolve(at, m_chromeGeometry->cursorZones()));
    if (!(event->buttons() & Qt::LeftButton))
        updateChevronHover(at);
    TextView::mouseMoveEvent(event);
}

void DropAwareTextView::updateChevronHover(QPointF at)
{
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&layoutManager());
    if (!glyphs)
        return;
    const double grow = 2;
    QList<std::pair<TextRange, QRectF>> toggleZones;
    const QPointF origin = textContainerOrigin();
    for (const auto& chevron : ChevronPaint::recordsIn(*glyphs, visibleRect().translated(-origin)).chevrons)
        toggleZones.append({chevron.range, chevron.hitRect.translated(origin)});
    const ChevronHover::ToggleChange toggle = ChevronHover::toggle(at, toggleZones, m_toggleHover);
    if (toggle.state != m_toggleHover) {
        const std::optional<QRectF> oldWash = m_toggleHover.washRect;
        m_toggleHover = toggle.state;
        glyphs->setHoveredToggleChevron(m_toggleHover.hoveredRange, m_toggleHover.washRect);
        for (const auto& wash : {oldWash, m_toggleHover.washRect})
            if (wash)
                setNeedsDisplay(wash->adjusted(-grow, -grow, grow, grow));
        if (!toggle.dirty.isEmpty())
            setNeedsDisplay(toggle.dirty);
        if (toggle.clearsBlockBand && m_state.hoveredBlockBandFrame) {
            const QRectF band = *m_state.hoveredBlockBandFrame;
            m_state.hoveredBlockBandFrame.reset();
            setNeedsDisplay(QRectF(0, band.top(), bounds().width(), std::max(1.0, band.height())));
        }
    }

    // The heading spots as the hover logic takes them, read afresh when the dwell ends.
    const auto headingZones = [this] {
        QList<std::pair<qint64, QRectF>> zones;
        if (m_chromeGeometry)
            for (const auto& [ordinal, rect] : m_chromeGeometry->headingChevronZones())
                zones.append({ordinal, rect});
        return zones;
    };
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const ChevronHover::HeadingChange change
        = ChevronHover::heading(at, double(clock.nsecsElapsed()) * 1e-9, headingZones(), m_headingHover);
    m_headingHover = change.state;
    if (change.cancelDwellTimer && m_headingDwell)
        m_headingDwell->stop();
    if (change.startDwellTimer) {
        if (!m_headingDwell) {
            m_headingDwell = new QTimer(this);
            m_headingDwell->setSingleShot(true);
            // A coarse timer may fire a little early, before the dwell has passed.
            m_headingDwell->setTimerType(Qt::PreciseTimer);
            connect(m_headingDwell, &QTimer::timeout, this, [this, headingZones] {
                const ChevronHover::HeadingChange revealed
                    = ChevronHover::reveal(double(clock.nsecsElapsed()) * 1e-9, headingZones(), m_headingHover);
                m_headingHover = revealed.state;
                if (!revealed.dirty.isEmpty())
                    setNeedsDisplay(revealed.dirty);
            });
        }
        m_headingDwell->start(int(ChevronHover::headingDwell * 1000) + 1);
    }
    if (!change.dirty.isEmpty())
        setNeedsDisplay(change.dirty);
}

void DropAwareTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pointerTaker && event->button() == Qt::LeftButton) {
        std::exchange(m_pointerTaker, nullptr)->pointerReleased(viewPoint(event->position()));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
        for (const auto& handler : m_inputHandlers)
            if (handler->pointerReleased(viewPoint(event->position()))) {
                event->accept();
                return;
            }
    TextView::mouseReleaseEvent(event);
    // The drag that made the selection has ended.
    if (event->button() == Qt::LeftButton)
        for (const auto& handler : m_inputHandlers) {
            if (!selectedRange().isEmpty())
                handler->selectionTaken(selectedRange(), false);
            handler->textSelectionDragging(false);
        }
}

// --- drops

std::optional<QList<QUrl>> EditorFileDrop::files(const QDropEvent& event)
{
    const QMimeData* data = event.mimeData();
    auto urls = data ? EditorPasteboard::fileURLs(*data) : std::nullopt;
    if (urls && urls->isEmpty())
        urls.reset();
    return urls;
}

bool EditorFileDrop::claimDrag(QDragMoveEvent& event, const std::optional<QList<QUrl>>& files, bool hasReceiver)
{
    if (!files || !hasReceiver)
        return false;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void DropAwareTextView::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = EditorFileDrop::files(*event);
    Q_EMIT fileDragStateChanged(urls);
    if (!EditorFileDrop::claimDrag(*event, urls, takesFileDrops()))
        TextView::dragEnterEvent(event);
}

void DropAwareTextView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto urls = EditorFileDrop::files(*event);
    Q_EMIT fileDragStateChanged(urls);
    if (!EditorFileDrop::claimDrag(*event, urls, takesFileDrops()))
        TextView::dragMoveEvent(event);
}

void DropAwareTextView::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_EMIT fileDragStateChanged(std::nullopt);
    TextView::dragLeaveEvent(event);
}

void DropAwareTextView::dropEvent(QDropEvent* event)
{
    Q_EMIT fileDragStateChanged(std::nullopt);
    const int index = characterIndexForInsertion(viewPoint(event->position()));
    if (const auto urls = EditorFileDrop::files(*event); urls && takesFileDrops()) {
        if (offerFileDrop(*urls, index)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    const QMimeData* data = event->mimeData();
    if (isEditable() && data && data->hasText() && m_hooks.hiddenRangeAdjust)
        // Text dropped into a collapsed toggle's hidden body goes where the toggle rule puts it.
        if (auto r = m_hooks.hiddenRangeAdjust(string(), TextRange(index, 0))) {
            const TextRange at(r->location, 0);
            setSelectedRange(at);
            insertText(data->text(), at);
            event->acceptProposedAction();
            return;
        }
    TextView::dropEvent(event);
}

void DropAwareTextView::invalidatePlaceholderBand()
{
    const QString text = string();
    const int caret = selectedRange().location;
    std::optional<int> start;
    if (caret >= 0 && caret <= text.size())
        start = caret == 0 ? 0 : int(text.lastIndexOf(u'\n', caret - 1) + 1);
    const auto band = [&](int lineStart) {
        const QRectF r = caretRect(std::min(lineStart, int(text.size())), Affinity::downstream);
        setNeedsDisplay(QRectF(0, r.top(), bounds().width(), std::max(1.0, r.height())));
    };
    if (m_lastPlaceholderLineStart && m_lastPlaceholderLineStart != start)
        band(*m_lastPlaceholderLineStart);
    if (start)
        band(*start);
    m_lastPlaceholderLineStart = start;
}

void DropAwareTextView::focusInEvent(QFocusEvent* event)
{
    TextView::focusInEvent(event);
    invalidatePlaceholderBand();
}

void DropAwareTextView::focusOutEvent(QFocusEvent* event)
{
    closeDanglingUndoGroupIfOpen();
    invalidatePlaceholderBand();
    TextView::focusOutEvent(event);
    for (const auto& handler : m_inputHandlers)
        handler->focusLost();
}

void DropAwareTextView::frameSizeDidChange(const QSizeF& oldSize, const QSizeF& newSize)
{
    if (oldSize.width() != newSize.width())
        emit frameSizeChanged(newSize);
}

void DropAwareTextView::leaveEvent(QEvent* event)
{
    // Off every spot: the hovered chevrons clear.
    updateChevronHover(QPointF(-1e9, -1e9));
    for (const auto& handler : m_inputHandlers)
        handler->pointerExited();
    TextView::leaveEvent(event);
}

void DropAwareTextView::drawViewBackground(QPainter& painter, const QRectF& dirtyRect)
{
    TextView::drawViewBackground(painter, dirtyRect);
    // A layout manager put in after the animator was made paints with it too.
    m_chevronTurns.attachToLayout();
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_state.hoveredBlockBandFrame && m_state.hoveredBlockBandFrame->intersects(dirtyRect)) {
        QColor band = palette().color(QPalette::Text);
        band.setAlphaF(0.035);
        painter.fillRect(*m_state.hoveredBlockBandFrame, band);
    }
    if (!m_state.blockSelectionHighlightFrames.empty()) {
        QColor fill = accent;
        fill.setAlphaF(0.14);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        for (const QRectF& r : m_state.blockSelectionHighlightFrames)
            if (r.intersects(dirtyRect))
                painter.drawRoundedRect(r, 4, 4);
        painter.restore();
    }
    if (m_state.blockDropLine) {
        QPen pen(accent, 2);
        painter.save();
        painter.setPen(pen);
        painter.drawLine(*m_state.blockDropLine);
        painter.restore();
    }
}

void DropAwareTextView::drawInsertionPoint(QPainter& painter, const QRectF& rect, const QColor& color, bool on)
{
    // No caret blinks while blocks are selected.
    if (m_state.blockSelectionActive)
        return;
    if (const auto cell = overflowCellCaretRect(rect, selectedRange().location))
        return TextView::drawInsertionPoint(painter, *cell, color, on);
    TextView::drawInsertionPoint(painter, correctedCaretRect(rect, selectedRange().location), color, on);
}

QRectF DropAwareTextView::correctedCaretRect(const QRectF& platformRect, int caretIndex) const
{
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&layoutManager());
    const QString text = string();
    if (!glyphs || text.isEmpty())
        return platformRect;
    const int glyphCount = glyphs->numberOfGlyphs();
    const QPointF origin = textContainerOrigin();
    const int i = std::clamp(caretIndex, 0, int(text.size()));
    QRectF r = platformRect;
    // A line whose leading glyphs are concealed: the caret stands at the first visible one.
    const int lineStart = int(text.lastIndexOf(u'\n', i - 1) + 1);
    if (i == lineStart) {
        int lineEnd = int(text.indexOf(u'\n', lineStart));
        if (lineEnd < 0)
            lineEnd = int(text.size());
        const TextRange g = glyphs->glyphRangeForCharacterRange(TextRange(lineStart, lineEnd - lineStart));
        for (int k = g.location; k < g.location + g.length && k < glyphCount; ++k) {
            if (glyphs->isNullGlyph(k))
                continue;
            const QRectF fragment = glyphs->lineFragmentRectForGlyphAtIndex(k);
            const QRectF used = glyphs->lineFragmentUsedRectForGlyphAtIndex(k);
            const QRectF first(origin.x() + fragment.left() + glyphs->locationForGlyphAtIndex(k).x() - 0.5,
                origin.y() + used.top(), 1, used.height());
            if (std::abs(first.top() - r.top()) > 0.5 || std::abs(first.left() - r.left()) > 0.5)
                r.moveTo(first.left(), first.top());
            break;
        }
    }
    // At the end of a text that ends with a line break the platform's rect stands.
    if (i == text.size() && text.endsWith(u'\n'))
        return r;
    if (isOnInteriorToggleBodyEmptyLine(text, i)) // as tall as the toggle body's text
        return QRectF(r.topLeft(), QSizeF(r.width(), EditorFonts::defaultLineHeight(FontSpec::system(16))));
    const int c = std::clamp(i, 0, int(text.size()) - 1);
    const TextRange g = glyphs->glyphRangeForCharacterRange(TextRange(c, 1));
    if (g.location >= glyphCount)
        return r;
    const TextAttributes attributes = textStorage().attributes(c);
    const QFont* font = attributes.fontIfPresent();
    if (!font)
        return r;
    const QRectF used = glyphs->lineFragmentUsedRectForGlyphAtIndex(g.location);
    if (std::abs(used.top() + origin.y() - r.top()) > 0.5) {
        // Not on c's line (the start of the next, empty one): that line's own height.
        if (const auto own = ownLineHeight(c))
            r.setHeight(*own);
        return r;
    }
    const ParagraphStyle* style = attributes.paragraphStyleIfPresent();
    const double spacing = style ? std::max<double>(0, style->lineSpacing) : 0;
    const double d = LayoutManager::defaultLineHeight(*font);
    const double t = std::max(d, used.height() - spacing);
    // The paragraph's spacing is not part of the caret: it is as tall as the text.
    if (r.height() > 0 && used.height() > 0 && d > 0 && std::abs(r.height() - used.height()) < 0.01 && t < r.height())
        r.setHeight(t);
    return r;
}

void DropAwareTextView::drawForeground(QPainter& painter, const QRectF& dirtyRect)
{
    TextView::drawForeground(painter, dirtyRect);
    const QColor hintColor = palette().color(QPalette::PlaceholderText);
    // The revealed heading's fold chevron in the gutter, the toggles' drawing at rest: right when folded, down
    // when open. Only the heading the pointer rests on shows one.
    if (m_chromeGeometry && m_headingHover.revealedOrdinal) {
        auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&layoutManager());
        const QColor ink = ChevronPaint::chevronInk(glyphs ? glyphs->colorScheme() : ColorScheme::light);
        for (const auto& [ordinal, rect] : m_chromeGeometry->headingChevronZones())
            if (ordinal == *m_headingHover.revealedOrdinal && rect.intersects(dirtyRect))
                ChevronPaint::drawChevron(painter, rect.center() - QPointF(rect.width() + 4, 0),
                    m_state.collapsedHeadings.contains(ordinal) ? 0 : 90, ink);
    }
    // "#" markers 16 points left of heading lines.
    if (m_state.showsHeadingGutterMarker) {
        painter.save();
        QFont marker = font();
        marker.setPointSizeF(15);
        painter.setFont(marker);
        painter.setPen(hintColor);
        const QString text = string();
        LayoutManager& layout = layoutManager();
        const QPointF origin = textContainerOrigin();
        const int glyphCount = layout.numberOfGlyphs();
        qsizetype start = 0;
        int paragraph = 0;
        const QRectF dirty = dirtyRect.translated(-origin);
        for (; start <= text.size(); ++paragraph) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            const QStringView line = QStringView(text).sliced(start, end - start);
            if (line.startsWith(u'#') && HeadingFolds::markerLength(line)) {
                const double top = layout.paragraphTop(paragraph);
                if (top > dirty.bottom())
                    break;
                if (top + layout.paragraphHeight(paragraph) < dirty.top()) {
                    start = end + 1;
                    continue;
                }
                const int g = layout.glyphRangeForCharacterRange(TextRange(int(start), 0)).location;
                if (g < glyphCount) {
                    const QRectF fragment = layout.lineFragmentRectForGlyphAtIndex(g);
                    const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(g);
                    const QRectF band(origin.x() + fragment.left(), origin.y() + used.top(), fragment.width(), used.height());
                    if (band.intersects(dirtyRect.adjusted(-100, 0, 0, 0)))
                        painter.drawText(QPointF(band.left() + placeholderFirstLineHeadIndent(int(start))
                                                 + textContainer().lineFragmentPadding() - 16,
                                             band.top() + QFontMetricsF(marker).ascent()),
                            QStringLiteral("#"));
                }
            }
            start = end + 1;
        }
        painter.restore();
    }
    // The hint in an empty caret line (or in every empty line).
    EmptyBlockHints(*this).draw(painter, dirtyRect);
}

// --- the text commands a toggle title keeps inside itself

void DropAwareTextView::transpose()
{
    if (m_toggleTitles.textMayHoldToggles())
        if (const auto inside = ToggleTitle::transposeIsWithinTitle(string(), selectedRange().location);
            inside && !*inside)
            return;
    TextView::transpose();
}

bool DropAwareTextView::readSelection(const QMimeData& data)
{
    return m_paste.read(data) || TextView::readSelection(data);
}

void DropAwareTextView::uppercaseWord()
{
    if (!m_toggleTitles.adjustSelection())
        TextView::uppercaseWord();
}

void DropAwareTextView::lowercaseWord()
{
    if (!m_toggleTitles.adjustSelection())
        TextView::lowercaseWord();
}

void DropAwareTextView::capitalizeWord()
{
    if (!m_toggleTitles.adjustSelection())
        TextView::capitalizeWord();
}

void DropAwareTextView::insertCompletion(const QString& completion, TextRange partialWordRange, bool isFinal)
{
    if (m_toggleTitles.textMayHoldToggles()) {
        const QString text = string();
        const auto range = ToggleTitle::adjustedRange(text, partialWordRange);
        const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(partialWordRange), completion);
        if (range || clean)
            return TextView::insertCompletion(clean.value_or(completion), range.value_or(partialWordRange), isFinal);
    }
    TextView::insertCompletion(completion, partialWordRange, isFinal);
}

void DropAwareTextView::deleteSelection()
{
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() && m_hooks.hiddenRangeAdjust)
        if (const auto r = m_hooks.hiddenRangeAdjust(string(), sel)) {
            setSelectedRange(*r);
            if (r->isEmpty())
                return;
        }
    // Inside a title only the title's part of the selection goes.
    if (!sel.isEmpty() && m_toggleTitles.textMayHoldToggles())
        if (const auto a = ToggleTitle::adjustedRange(string(), sel)) {
            if (!a->isEmpty() && !guardedEdit(*a, {}, a->location))
                return;
            setSelectedRange(TextRange(a->location, 0));
            return;
        }
    TextView::deleteSelection();
}

} // namespace tollvane
