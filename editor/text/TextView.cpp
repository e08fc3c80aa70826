#include "editor/text/TextView.h"
#include "editor/text/TextCommandSet.h"

#include "editor/text/AttributedString.h"
#include "editor/text/KeyBindings.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextSelection.h"
#include "editor/text/TextStorage.h"
#include "editor/text/UndoManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <cmath>
#include <limits>

namespace tollvane {

namespace {
// Holds selection notifications back while the view makes an edit, so the delegate hears of the text change
// first and of the selection change after.
struct QuietSelection {
    int& depth;
    // An outermost edit starts counting its storage edits afresh.
    QuietSelection(int& d, int& storageEdits)
        : depth(d)
    {
        if (depth++ == 0)
            storageEdits = 0;
    }
    ~QuietSelection() { --depth; }
};

bool isPrintable(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            return false;
    }
    return !text.isEmpty();
}
} // namespace

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_storage(std::make_unique<TextStorage>())
    , m_layoutManager(std::make_unique<LayoutManager>())
{
    m_undoManager = new UndoManager(this);
    const QPalette pal = palette();
    m_typingAttributes.setFont(font());
    m_typingAttributes.setForegroundColor(pal.color(QPalette::Text));
    m_selectedTextAttributes.setBackgroundColor(pal.color(QPalette::Highlight));
    m_selectedTextAttributes.setForegroundColor(pal.color(QPalette::HighlightedText));
    m_insertionPointColor = pal.color(QPalette::Text);
    m_backgroundColor = pal.color(QPalette::Base);

    m_layoutManager->m_view = this;
    m_layoutManager->setExtraLineFragmentAttributes(m_typingAttributes);
    m_layoutManager->setTextStorage(m_storage.get());

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent); // drawViewBackground fills every dirty rect itself
    verticalScrollBar()->setSingleStep(20);

    connect(&m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        invalidateCaret();
    });
}

TextView::~TextView()
{
    if (m_layoutManager) {
        m_layoutManager->m_view = nullptr;
        m_layoutManager->setTextStorage(nullptr);
    }
}

TextContainer& TextView::textContainer() const
{
    return m_layoutManager->textContainer();
}

void TextView::setLayoutManager(std::unique_ptr<LayoutManager> layoutManager)
{
    if (!layoutManager)
        return;
    const TextContainer& old = m_layoutManager->textContainer();
    TextContainer& fresh = layoutManager->textContainer();
    fresh.setWidthTracksTextView(old.widthTracksTextView());
    fresh.setLineFragmentPadding(old.lineFragmentPadding());
    fresh.setExclusionRects(old.exclusionRects());
    fresh.setSize(old.size());
    layoutManager->setLayoutMode(m_layoutManager->layoutMode());
    m_layoutManager->m_view = nullptr;
    m_layoutManager->setTextStorage(nullptr);
    m_layoutManager = std::move(layoutManager);
    m_layoutManager->m_view = this;
    m_layoutManager->setExtraLineFragmentAttributes(m_typingAttributes);
    m_layoutManager->setTextStorage(m_storage.get());
    scheduleLayoutPass();
    setNeedsDisplay();
}

QString TextView::string() const
{
    return m_storage->string();
}

void TextView::setString(const QString& text)
{
    setAttributedString(AttributedString(text, m_typingAttributes));
}

void TextView::setAttributedString(const AttributedString& text)
{
    const TextRange previous = m_sel.range;
    {
        QuietSelection quiet(m_editDepth, m_storageEditsInEdit);
        m_markedRange = {};
        m_storage->setAttributedString(text);
        m_undoManager->removeAllActions();
        m_sel.anchor = m_sel.head = 0;
        m_sel.range = {};
        m_anchorParagraph = 0;
        m_anchorOffset = 0;
    }
    if (previous != m_sel.range)
        selectionDidChange(previous);
    setNeedsDisplay();
}

// Geometry.

QPointF TextView::textContainerOrigin() const
{
    return {m_inset.width(), m_inset.height()};
}

void TextView::setTextContainerInset(const QSizeF& inset)
{
    if (inset == m_inset)
        return;
    m_inset = inset;
    syncContainerWidth();
    scheduleLayoutPass();
    setNeedsDisplay();
}

QRectF TextView::visibleRect() const
{
    return QRectF(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
}

QRectF TextView::bounds() const
{
    const qreal textBottom
        = textContainerOrigin().y() + m_layoutManager->usedRectForTextContainer().height() + m_inset.height();
    return QRectF(0, 0, viewport()->width(), std::max<qreal>(viewport()->height(), textBottom));
}

QPointF TextView::viewPoint(const QPointF& widgetPoint) const
{
    return widgetPoint + QPointF(0, verticalScrollBar()->value());
}

QPointF TextView::widgetPoint(const QPointF& viewPoint) const
{
    return viewPoint - QPointF(0, verticalScrollBar()->value());
}

void TextView::setNeedsDisplay(const QRectF& viewRect)
{
    const QRectF visible = visibleRect().intersected(viewRect.adjusted(-1, -1, 1, 1));
    if (visible.isEmpty())
        return;
    viewport()->update(visible.translated(0, -verticalScrollBar()->value()).toAlignedRect());
}

void TextView::setNeedsDisplay()
{
    viewport()->update();
}

void TextView::scrollRectToVisible(const QRectF& viewRect)
{
    updateScrollRange();
    const QRectF visible = visibleRect();
    qreal top = visible.top();
    if (viewRect.bottom() > visible.bottom())
        top = std::ceil(viewRect.bottom() - visible.height());
    if (viewRect.top() < top)
        top = std::floor(viewRect.top());
    if (top != visible.top())
        verticalScrollBar()->setValue(int(top));
}

void TextView::scrollRangeToVisible(TextRange range)
{
    range = range.clamped(m_storage->length());
    demandStylingThroughLine(m_storage->paragraphIndex(range.end()));
    QRectF rect = range.isEmpty() ? caretRect(range.location, m_sel.affinity)
                                  : viewRect(m_layoutManager->boundingRectForGlyphRange(range));
    if (rect.isNull())
        return;
    scrollRectToVisible(rect);
}

int TextView::characterIndexForInsertion(const QPointF& viewPoint, Affinity* affinity) const
{
    demandStylingThroughY(containerPoint(viewPoint).y());
    return m_layoutManager->insertionIndexForPoint(containerPoint(viewPoint), affinity);
}

QRectF TextView::caretRect(int index, Affinity affinity) const
{
    demandStylingThroughLine(m_storage->paragraphIndex(std::clamp(index, 0, m_storage->length())));
    return viewRect(m_layoutManager->caretRectForCharacterIndex(index, affinity));
}

// Selection.

void TextView::setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting)
{
    const TextSelection next = m_sel.withRange(range, m_storage->length(), affinity);
    const TextRange previous = m_sel.range;
    if (previous == next.range && affinity == m_sel.affinity) {
        m_sel = next;
        return;
    }
    invalidateCaret();
    m_sel = next;
    range = next.range;
    if (!previous.isEmpty())
        invalidateRange(previous);
    if (!range.isEmpty())
        invalidateRange(range);
    restartCaretBlink();
    if (m_editDepth == 0 && previous != range)
        selectionDidChange(previous);
}

void TextView::selectionDidChange(TextRange)
{
    if (m_delegate)
        m_delegate->textViewDidChangeSelection(*this);
    emit selectionChanged();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition
            | Qt::ImSurroundingText | Qt::ImCurrentSelection);
}

void TextView::setSelectionKeepingAnchor(int anchor, int head, Affinity affinity)
{
    const TextSelection spanned = TextSelection::spanning(anchor, head, m_storage->length(), affinity);
    m_sel.anchor = spanned.anchor;
    m_sel.head = spanned.head;
    setSelectedRange(spanned.range, affinity, m_selecting);
}

void TextView::setTypingAttributes(const TextAttributes& attributes)
{
    m_typingAttributes = attributes;
    m_layoutManager->setExtraLineFragmentAttributes(attributes);
}

void TextView::setSelectedTextAttributes(const TextAttributes& attributes)
{
    m_selectedTextAttributes = attributes;
    if (!m_sel.range.isEmpty())
        invalidateRange(m_sel.range);
}

void TextView::setInsertionPointColor(const QColor& color)
{
    m_insertionPointColor = color;
    invalidateCaret();
}

void TextView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, draws);
    setNeedsDisplay();
}

void TextView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    setNeedsDisplay();
}

void TextView::setEditable(bool editable)
{
    m_editable = editable;
    setAttribute(Qt::WA_InputMethodEnabled, editable);
    invalidateCaret();
}

// The edit protocol.

bool TextView::shouldChangeText(TextRange range, const QString& replacement)
{
    const bool replaying = m_undoManager->isUndoing() || m_undoManager->isRedoing();
    if (!m_editable && !replaying)
        return false;
    range = range.clamped(m_storage->length());
    // The edit and its restyle work on a note styled whole.
    demandStylingThroughLine(std::numeric_limits<int>::max());
    // A refusal cannot stop an undo or redo: the step would be lost.
    if (m_delegate && !m_delegate->textViewShouldChangeText(*this, range, replacement) && !replaying)
        return false;
    if (m_allowsUndo) {
        m_undoManager->registerUndo([this, step = commands().undoStep(range, replacement)] {
            const auto replay = commands().replay(step);
            if (!shouldChangeText(replay.range, replay.text.string()))
                return;
            const TextRange previous = m_sel.range;
            {
                QuietSelection quiet(m_editDepth, m_storageEditsInEdit);
                m_storage->replaceCharacters(replay.range, replay.text);
                m_markedRange = {};
                setSelectedRange(replay.selection);
            }
            didChangeText();
            if (previous != m_sel.range)
                selectionDidChange(previous);
            scrollRangeToVisible(m_sel.range);
        });
    }
    return true;
}

void TextView::replaceCharacters(TextRange range, const QString& text)
{
    m_storage->replaceCharacters(range, AttributedString(text, m_typingAttributes));
}

void TextView::replaceCharacters(TextRange range, const AttributedString& text)
{
    m_storage->replaceCharacters(range, text);
}

void TextView::didChangeText()
{
    ++m_textChangeSerial;
    if (m_delegate)
        m_delegate->textViewDidChangeText(*this);
    emit textChanged();
}

bool TextView::applyEdit(TextRange range, const QString& text, std::optional<TextRange> newSelection)
{
    range = range.clamped(m_storage->length());
    if (!shouldChangeText(range, text))
        return false;
    const TextRange previous = m_sel.range;
    {
        QuietSelection quiet(m_editDepth, m_storageEditsInEdit);
        replaceCharacters(range, text);
        setSelectedRange(newSelection.value_or(TextRange(range.location + int(text.size()), 0)));
    }
    didChangeText();
    if (previous != m_sel.range)
        selectionDidChange(previous);
    return true;
}

void TextView::textStorageDidEdit(const TextEdit& edit)
{
    if (!(edit.mask & TextStorage::editedCharacters))
        return;
    const TextRange e = edit.editedRange;
    const int oldEnd = e.end() - edit.changeInLength;
    const int length = m_storage->length();
    auto map = [&](int x) {
        if (x <= e.location)
            return x;
        if (x >= oldEnd)
            return x + edit.changeInLength;
        return e.end();
    };
    const TextRange previous = m_sel.range;
    const int a = std::clamp(map(m_sel.range.location), 0, length);
    const int b = std::clamp(map(m_sel.range.end()), a, length);
    m_sel.range = TextRange::fromBounds(a, b);
    m_sel.anchor = std::clamp(map(m_sel.anchor), 0, length);
    m_sel.head = std::clamp(map(m_sel.head), 0, length);
    if (!m_markedRange.isEmpty()) {
        const int ma = std::clamp(map(m_markedRange.location), 0, length);
        const int mb = std::clamp(map(m_markedRange.end()), ma, length);
        m_markedRange = TextRange::fromBounds(ma, mb);
    }
    // The paragraph the viewport is anchored to moves with the paragraphs inserted or removed above it.
    if (m_anchorParagraph >= edit.firstParagraph + edit.paragraphsRemoved)
        m_anchorParagraph += edit.paragraphsInserted - edit.paragraphsRemoved;
    else if (m_anchorParagraph >= edit.firstParagraph)
        m_anchorParagraph = edit.firstParagraph;
    if (m_dragSource.location >= 0) {
        const int da = std::clamp(map(m_dragSource.location), 0, length);
        m_dragSource = TextRange::fromBounds(da, std::clamp(map(m_dragSource.end()), da, length));
    }
    if (m_editDepth > 0 && ++m_storageEditsInEdit == 1)
        m_paragraphsEditedInEdit = std::pair {edit.firstParagraph, edit.firstParagraph + edit.paragraphsInserted};
    else
        m_paragraphsEditedInEdit.reset();
    if (m_editDepth == 0 && previous != m_sel.range)
        selectionDidChange(previous);
}

// Typing and input methods.

void TextView::insertText(const QString& text, TextRange replacementRange)
{
    if (!m_editable)
        return;
    const auto edit = commands().insertion(text, m_sel, m_markedRange, replacementRange);
    if (!shouldChangeText(edit.range, text))
        return;
    const TextRange previous = m_sel.range;
    {
        QuietSelection quiet(m_editDepth, m_storageEditsInEdit);
        m_storage->replaceCharacters(edit.range, AttributedString(text, m_typingAttributes));
        m_markedRange = {};
        setSelectedRange(edit.selection);
    }
    didChangeText();
    if (previous != m_sel.range)
        selectionDidChange(previous);
    scrollRangeToVisible(m_sel.range);
}

void TextView::setMarkedText(const QString& text, TextRange selectedRange, TextRange replacementRange)
{
    if (!m_editable)
        return;
    const TextRange range = commands().insertion(text, m_sel, m_markedRange, replacementRange).range;
    if (!shouldChangeText(range, text))
        return;
    const TextRange previous = m_sel.range;
    {
        QuietSelection quiet(m_editDepth, m_storageEditsInEdit);
        m_storage->replaceCharacters(range, AttributedString(text, m_typingAttributes));
        m_markedRange = text.isEmpty() ? TextRange() : TextRange(range.location, int(text.size()));
        const int size = int(text.size());
        const int selStart = std::clamp(selectedRange.location, 0, size);
        const int selLength = std::clamp(selectedRange.length, 0, size - selStart);
        setSelectedRange(TextRange(range.location + selStart, selLength));
    }
    didChangeText();
    if (previous != m_sel.range)
        selectionDidChange(previous);
    scrollRangeToVisible(m_sel.range);
}

void TextView::unmarkText()
{
    if (!hasMarkedText())
        return;
    invalidateRange(m_markedRange);
    m_markedRange = {};
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    TextRange replacement {-1, 0};
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        // Relative to the caret, or to the start of the text being composed.
        const int base = hasMarkedText() ? m_markedRange.location : m_sel.range.location;
        TextRange r(base + event->replacementStart(), event->replacementLength());
        if (hasMarkedText())
            r = r.united(m_markedRange);
        replacement = r.clamped(m_storage->length());
    }
    if (!commit.isEmpty() || replacement.location >= 0)
        insertText(commit, replacement);
    if (!preedit.isEmpty()) {
        int cursor = int(preedit.size());
        for (const auto& attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor)
                cursor = attribute.start;
        }
        setMarkedText(preedit, TextRange(cursor, 0));
    } else if (hasMarkedText()) {
        setMarkedText(QString(), TextRange(0, 0)); // the composition was cancelled
    }
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int paragraph = m_storage->paragraphIndex(m_sel.range.location);
    const TextRange content = m_storage->paragraphContentRange(paragraph);
    // Input methods see the paragraph without the text still being composed.
    QString surrounding = m_storage->string().mid(content.location, content.length);
    auto local = [&](int index) {
        int i = index - content.location;
        if (hasMarkedText() && m_markedRange.location >= content.location) {
            const int ms = m_markedRange.location - content.location;
            if (i > ms)
                i = std::max(ms, i - m_markedRange.length);
        }
        return std::clamp(i, 0, int(surrounding.size()));
    };
    if (hasMarkedText() && m_markedRange.location >= content.location && m_markedRange.end() <= content.end())
        surrounding.remove(m_markedRange.location - content.location, m_markedRange.length);
    switch (query) {
    case Qt::ImEnabled:
        return m_editable;
    case Qt::ImCursorRectangle:
        return caretRect(m_sel.range.location, m_sel.affinity).translated(0, -verticalScrollBar()->value()).toRect();
    case Qt::ImFont:
        return m_typingAttributes.font().value_or(font());
    case Qt::ImCursorPosition:
        return local(hasMarkedText() ? m_markedRange.location : m_sel.head);
    case Qt::ImAnchorPosition:
        return local(hasMarkedText() ? m_markedRange.location : m_sel.anchor);
    case Qt::ImSurroundingText:
        return surrounding;
    case Qt::ImCurrentSelection:
        return m_sel.range.isEmpty() ? QString() : m_storage->string().mid(m_sel.range.location, m_sel.range.length);
    case Qt::ImAbsolutePosition:
        return m_sel.head;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Keyboard.

void TextView::keyPressEvent(QKeyEvent* event)
{
    keyDown(event);
}

void TextView::keyDown(QKeyEvent* event)
{
    const auto mods = event->modifiers();
    if ((mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    if (const auto command = commandForKeyEvent(event)) {
        doCommand(*command);
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool altGr = (mods & Qt::ControlModifier) && (mods & Qt::AltModifier);
    if (isPrintable(text) && (!(mods & Qt::ControlModifier) || altGr)) {
        insertText(text);
        event->accept();
        return;
    }
    event->ignore();
}

bool TextView::performKeyEquivalent(QKeyEvent*)
{
    return false;
}

std::optional<TextCommand> TextView::commandForKeyEvent(const QKeyEvent* event)
{
    return KeyBindings::command(*event);
}

void TextView::doCommand(TextCommand command)
{
    using C = TextCommand;
    switch (command) {
    case C::moveLeft:
        moveLeft();
        break;
    case C::moveRight:
        moveRight();
        break;
    case C::moveUp:
        moveUp();
        break;
    case C::moveDown:
        moveDown();
        break;
    case C::moveWordLeft:
        moveWordLeft();
        break;
    case C::moveWordRight:
        moveWordRight();
        break;
    case C::moveToBeginningOfLine:
        moveToBeginningOfLine();
        break;
    case C::moveToEndOfLine:
        moveToEndOfLine();
        break;
    case C::moveToBeginningOfDocument:
        moveToBeginningOfDocument();
        break;
    case C::moveToEndOfDocument:
        moveToEndOfDocument();
        break;
    case C::pageUp:
        pageUp();
        break;
    case C::pageDown:
        pageDown();
        break;
    case C::moveLeftAndModifySelection:
        moveLeftAndModifySelection();
        break;
    case C::moveRightAndModifySelection:
        moveRightAndModifySelection();
        break;
    case C::moveUpAndModifySelection:
        moveUpAndModifySelection();
        break;
    case C::moveDownAndModifySelection:
        moveDownAndModifySelection();
        break;
    case C::moveWordLeftAndModifySelection:
        moveWordLeftAndModifySelection();
        break;
    case C::moveWordRightAndModifySelection:
        moveWordRightAndModifySelection();
        break;
    case C::moveToBeginningOfLineAndModifySelection:
        moveToBeginningOfLineAndModifySelection();
        break;
    case C::moveToEndOfLineAndModifySelection:
        moveToEndOfLineAndModifySelection();
        break;
    case C::moveToBeginningOfDocumentAndModifySelection:
        moveToBeginningOfDocumentAndModifySelection();
        break;
    case C::moveToEndOfDocumentAndModifySelection:
        moveToEndOfDocumentAndModifySelection();
        break;
    case C::pageUpAndModifySelection:
        pageUpAndModifySelection();
        break;
    case C::pageDownAndModifySelection:
        pageDownAndModifySelection();
        break;
    case C::deleteBackward:
        deleteBackward();
        break;
    case C::deleteForward:
        deleteForward();
        break;
    case C::deleteWordBackward:
        deleteWordBackward();
        break;
    case C::deleteWordForward:
        deleteWordForward();
        break;
    case C::deleteToBeginningOfLine:
        deleteToBeginningOfLine();
        break;
    case C::deleteToEndOfLine:
        deleteToEndOfLine();
        break;
    case C::deleteToBeginningOfParagraph:
        deleteToBeginningOfParagraph();
        break;
    case C::deleteToEndOfParagraph:
        deleteToEndOfParagraph();
        break;
    case C::deleteBackwardByDecomposingPreviousCharacter:
        deleteBackwardByDecomposingPreviousCharacter();
        break;
    case C::insertNewline:
        insertNewline();
        break;
    case C::insertTab:
        insertTab();
        break;
    case C::insertBacktab:
        insertBacktab();
        break;
    case C::insertTabIgnoringFieldEditor:
        insertTabIgnoringFieldEditor();
        break;
    case C::cancelOperation:
        cancelOperation();
        break;
    case C::selectAll:
        selectAll();
        break;
    case C::copy:
        copy();
        break;
    case C::cut:
        cut();
        break;
    case C::paste:
        paste();
        break;
    case C::pasteAsPlainText:
        pasteAsPlainText();
        break;
    case C::deleteSelection:
        deleteSelection();
        break;
    case C::transpose:
        transpose();
        break;
    case C::uppercaseWord:
        uppercaseWord();
        break;
    case C::lowercaseWord:
        lowercaseWord();
        break;
    case C::capitalizeWord:
        capitalizeWord();
        break;
    case C::undo:
        undo();
        break;
    case C::redo:
        redo();
        break;
    }
}

void TextView::moveHead(int head, Affinity affinity, bool extend)
{
    if (extend)
        setSelectionKeepingAnchor(m_sel.anchor, head, affinity);
    else
        setSelectedRange(TextRange(std::clamp(head, 0, m_storage->length()), 0), affinity, false);
    scrollRangeToVisible(TextRange(m_sel.head, 0));
}

TextCommandSet TextView::commands() const
{
    return TextCommandSet(*m_storage, *m_layoutManager);
}

void TextView::runMove(TextCommand command)
{
    const qreal page = viewport()->height();
    const auto move = commands().move(command, m_sel, m_goalX, page);
    if (!move)
        return;
    // A page move scrolls by a page as well; the modifying one only moves the head.
    if (command == TextCommand::pageUp || command == TextCommand::pageDown)
        verticalScrollBar()->setValue(
            verticalScrollBar()->value() + int(command == TextCommand::pageUp ? -page : page));
    const qreal keep = m_goalX;
    moveHead(move->head, move->affinity, move->extend);
    m_goalX = keep;
}

void TextView::runDelete(TextCommand command)
{
    if (deleteSelectionIfAny())
        return;
    if (const auto range = commands().deletion(command, m_sel))
        deleteRange(*range);
}

bool TextView::runEdit(TextCommand command)
{
    const auto edit = commands().edit(command, m_sel);
    return edit && applyEdit(edit->range, edit->text, edit->selection);
}

void TextView::moveLeft()
{
    runMove(TextCommand::moveLeft);
}

void TextView::moveRight()
{
    runMove(TextCommand::moveRight);
}

void TextView::moveLeftAndModifySelection()
{
    runMove(TextCommand::moveLeftAndModifySelection);
}

void TextView::moveRightAndModifySelection()
{
    runMove(TextCommand::moveRightAndModifySelection);
}

void TextView::moveWordLeft()
{
    runMove(TextCommand::moveWordLeft);
}

void TextView::moveWordRight()
{
    runMove(TextCommand::moveWordRight);
}

void TextView::moveWordLeftAndModifySelection()
{
    runMove(TextCommand::moveWordLeftAndModifySelection);
}

void TextView::moveWordRightAndModifySelection()
{
    runMove(TextCommand::moveWordRightAndModifySelection);
}

void TextView::moveUp()
{
    runMove(TextCommand::moveUp);
}

void TextView::moveDown()
{
    runMove(TextCommand::moveDown);
}

void TextView::moveUpAndModifySelection()
{
    runMove(TextCommand::moveUpAndModifySelection);
}

void TextView::moveDownAndModifySelection()
{
    runMove(TextCommand::moveDownAndModifySelection);
}

void TextView::pageUp()
{
    runMove(TextCommand::pageUp);
}

void TextView::pageDown()
{
    runMove(TextCommand::pageDown);
}

void TextView::pageUpAndModifySelection()
{
    runMove(TextCommand::pageUpAndModifySelection);
}

void TextView::pageDownAndModifySelection()
{
    runMove(TextCommand::pageDownAndModifySelection);
}

void TextView::moveToBeginningOfLine()
{
    runMove(TextCommand::moveToBeginningOfLine);
}

void TextView::moveToEndOfLine()
{
    runMove(TextCommand::moveToEndOfLine);
}

void TextView::moveToBeginningOfLineAndModifySelection()
{
    runMove(TextCommand::moveToBeginningOfLineAndModifySelection);
}

void TextView::moveToEndOfLineAndModifySelection()
{
    runMove(TextCommand::moveToEndOfLineAndModifySelection);
}

void TextView::moveToBeginningOfDocument()
{
    runMove(TextCommand::moveToBeginningOfDocument);
}

void TextView::moveToEndOfDocument()
{
    runMove(TextCommand::moveToEndOfDocument);
}

void TextView::moveToBeginningOfDocumentAndModifySelection()
{
    runMove(TextCommand::moveToBeginningOfDocumentAndModifySelection);
}

void TextView::moveToEndOfDocumentAndModifySelection()
{
    runMove(TextCommand::moveToEndOfDocumentAndModifySelection);
}

void TextView::deleteRange(TextRange range)
{
    range = range.clamped(m_storage->length());
    if (range.isEmpty())
        return;
    if (applyEdit(range, QString(), TextRange(range.location, 0)))
        scrollRangeToVisible(m_sel.range);
}

bool TextView::deleteSelectionIfAny()
{
    if (m_sel.range.isEmpty())
        return false;
    deleteRange(m_sel.range);
    return true;
}

void TextView::deleteBackward()
{
    runDelete(TextCommand::deleteBackward);
}

void TextView::deleteForward()
{
    runDelete(TextCommand::deleteForward);
}

void TextView::deleteWordBackward()
{
    runDelete(TextCommand::deleteWordBackward);
}

void TextView::deleteWordForward()
{
    runDelete(TextCommand::deleteWordForward);
}

void TextView::deleteToBeginningOfLine()
{
    runDelete(TextCommand::deleteToBeginningOfLine);
}

void TextView::deleteToEndOfLine()
{
    runDelete(TextCommand::deleteToEndOfLine);
}

void TextView::deleteToBeginningOfParagraph()
{
    runDelete(TextCommand::deleteToBeginningOfParagraph);
}

void TextView::deleteToEndOfParagraph()
{
    runDelete(TextCommand::deleteToEndOfParagraph);
}

void TextView::deleteBackwardByDecomposingPreviousCharacter()
{
    if (deleteSelectionIfAny())
        return;
    if (runEdit(TextCommand::deleteBackwardByDecomposingPreviousCharacter))
        scrollRangeToVisible(m_sel.range);
}

void TextView::insertNewline()
{
    insertText(*TextCommandSet::typedText(TextCommand::insertNewline));
}

void TextView::insertTab()
{
    insertText(*TextCommandSet::typedText(TextCommand::insertTab));
}

void TextView::insertBacktab() { }

void TextView::insertTabIgnoringFieldEditor()
{
    insertText(*TextCommandSet::typedText(TextCommand::insertTabIgnoringFieldEditor));
}

void TextView::cancelOperation() { }

void TextView::selectAll()
{
    if (m_selectable)
        setSelectedRange(TextRange(0, m_storage->length()));
}

void TextView::undo()
{
    if (m_allowsUndo && m_editable)
        m_undoManager->undo();
}

void TextView::redo()
{
    if (m_allowsUndo && m_editable)
        m_undoManager->redo();
}

// Clipboard and drags.

bool TextView::writeSelection(QMimeData& data)
{
    if (m_sel.range.isEmpty())
        return false;
    data.setText(m_storage->string().mid(m_sel.range.location, m_sel.range.length));
    return true;
}

bool TextView::readSelection(const QMimeData& data)
{
    if (!data.hasText())
        return false;
    replaceSelectionWith(data.text());
    return true;
}

void TextView::replaceSelectionWith(const QString& text)
{
    const auto edit = commands().insertion(text, m_sel, m_markedRange);
    m_markedRange = {};
    if (applyEdit(edit.range, edit.text, edit.selection))
        scrollRangeToVisible(m_sel.range);
}

void TextView::copy()
{
    if (m_sel.range.isEmpty())
        return;
    auto* data = new QMimeData;
    if (writeSelection(*data))
        QGuiApplication::clipboard()->setMimeData(data);
    else
        delete data;
}

void TextView::cut()
{
    if (!m_editable || m_sel.range.isEmpty())
        return;
    copy();
    deleteRange(m_sel.range);
}

void TextView::paste()
{
    if (!m_editable)
        return;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        readSelection(*data);
}

void TextView::pasteAsPlainText()
{
    if (!m_editable)
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasText())
        replaceSelectionWith(data->text());
}

void TextView::deleteSelection()
{
    if (m_editable && !m_sel.range.isEmpty())
        deleteRange(m_sel.range);
}

void TextView::transpose()
{
    if (m_editable)
        runEdit(TextCommand::transpose);
}

void TextView::uppercaseWord()
{
    if (m_editable)
        runEdit(TextCommand::uppercaseWord);
}

void TextView::lowercaseWord()
{
    if (m_editable)
        runEdit(TextCommand::lowercaseWord);
}

void TextView::capitalizeWord()
{
    if (m_editable)
        runEdit(TextCommand::capitalizeWord);
}

void TextView::insertCompletion(const QString& completion, TextRange partialWordRange, bool)
{
    if (m_editable)
        applyEdit(partialWordRange, completion);
}

int TextView::dropIndexForPoint(const QPointF& viewPoint) const
{
    return characterIndexForInsertion(viewPoint);
}

void TextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_editable || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    m_dropIndex = dropIndexForPoint(viewPoint(event->position()));
    setNeedsDisplay();
    event->acceptProposedAction();
}

void TextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_editable || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const int index = dropIndexForPoint(viewPoint(event->position()));
    if (index != m_dropIndex) {
        m_dropIndex = index;
        setNeedsDisplay();
    }
    event->acceptProposedAction();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropIndex = -1;
    setNeedsDisplay();
}

void TextView::dropEvent(QDropEvent* event)
{
    const int index = dropIndexForPoint(viewPoint(event->position()));
    m_dropIndex = -1;
    setNeedsDisplay();
    const QMimeData* data = event->mimeData();
    if (!m_editable || !data->hasText()) {
        event->ignore();
        return;
    }
    const QString text = data->text();
    const bool internalMove = event->source() == this && m_dragSource.location >= 0
        && (event->proposedAction() == Qt::MoveAction || event->dropAction() == Qt::MoveAction);
    if (internalMove) {
        const TextRange source = m_dragSource;
        if (index > source.location && index < source.end()) {
            event->ignore(); // onto itself
            return;
        }
        const int insertAt = index >= source.end() ? index - source.length : index;
        m_undoManager->beginUndoGrouping();
        const bool removed = applyEdit(source, QString(), TextRange(source.location, 0));
        if (removed)
            applyEdit(TextRange(insertAt, 0), text, TextRange(insertAt, int(text.size())));
        m_undoManager->endUndoGrouping();
        m_dropConsumedSource = true;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (applyEdit(TextRange(index, 0), text, TextRange(index, int(text.size()))))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Tool tips.

void TextView::addToolTipRect(const QRectF& viewRect, const QString& text)
{
    m_toolTips.push_back({viewRect, text});
}

void TextView::removeAllToolTips()
{
    m_toolTips.clear();
}

// Mouse.

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (hasMarkedText())
        QGuiApplication::inputMethod()->commit();
    setFocus(Qt::MouseFocusReason);
    const QPointF point = viewPoint(event->position());
    if (m_lastClick.isValid() && m_lastClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - m_pressPoint).manhattanLength() < 5)
        ++m_clickCount;
    else
        m_clickCount = 1;
    m_lastClick.restart();
    m_pressPoint = point;
    if (!m_selectable)
        return;
    Affinity affinity = Affinity::downstream;
    const int index = characterIndexForInsertion(point, &affinity);
    if (m_clickCount >= 3) {
        setSelectedRange(m_storage->paragraphRange(TextRange(index, 0)));
        m_clickCount = 0;
        return;
    }
    if (m_clickCount == 2) {
        setSelectedRange(m_storage->wordRange(index));
        return;
    }
    // A click on a link goes to the delegate first.
    const QPointF container = containerPoint(point);
    const int hit = m_layoutManager->characterIndexForPoint(container);
    const QVariant link = m_storage->attribute(TextAttributes::linkKey, hit);
    if (link.isValid() && m_delegate
        && m_layoutManager->boundingRectForGlyphRange(TextRange(hit, 1)).adjusted(0, 0, 1, 0).contains(container)
        && m_delegate->textViewClickedOnLink(*this, link, hit))
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        m_selecting = true;
        setSelectionKeepingAnchor(m_sel.anchor, index, affinity);
        return;
    }
    if (!m_sel.range.isEmpty() && index > m_sel.range.location && index < m_sel.range.end()) {
        m_dragCandidate = true; // a press inside the selection may start a drag
        return;
    }
    m_selecting = true;
    m_goalX = -1;
    setSelectedRange(TextRange(index, 0), affinity, true);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = viewPoint(event->position());
    if (m_dragCandidate && (event->buttons() & Qt::LeftButton)) {
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragCandidate = false;
        auto* data = new QMimeData;
        if (!writeSelection(*data)) {
            delete data;
            return;
        }
        m_dragSource = m_sel.range;
        m_dropConsumedSource = false;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        if (action == Qt::MoveAction && !m_dropConsumedSource && m_editable)
            deleteRange(m_dragSource);
        m_dragSource = {-1, 0};
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        Affinity affinity = Affinity::downstream;
        const int index = characterIndexForInsertion(point, &affinity);
        setSelectionKeepingAnchor(m_sel.anchor, index, affinity);
        if (!visibleRect().contains(point))
            scrollRectToVisible(QRectF(point, QSizeF(1, 1)));
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_dragCandidate) {
        m_dragCandidate = false;
        Affinity affinity = Affinity::downstream;
        const int index = characterIndexForInsertion(viewPoint(event->position()), &affinity);
        setSelectedRange(TextRange(index, 0), affinity, false);
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        setSelectedRange(m_sel.range, m_sel.affinity, false);
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(viewPoint(event->pos()));
    if (!menu)
        return;
    menu->exec(event->globalPos());
    delete menu;
}

QMenu* TextView::createContextMenu(const QPointF&)
{
    auto* menu = new QMenu(this);
    const bool hasSelection = !m_sel.range.isEmpty();
    menu->addAction(QStringLiteral("Cut"), this, [this] { cut(); })->setEnabled(m_editable && hasSelection);
    menu->addAction(QStringLiteral("Copy"), this, [this] { copy(); })->setEnabled(hasSelection);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    menu->addAction(QStringLiteral("Paste"), this, [this] { paste(); })
        ->setEnabled(m_editable && clip && clip->hasText());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    return menu;
}

// Focus.

void TextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_caretTimer.stop();
    invalidateCaret();
}

bool TextView::focusNextPrevChild(bool next)
{
    if (m_editable)
        return false; // Tab is text
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TextView::restartCaretBlink()
{
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_caretTimer.start(flash / 2);
    else
        m_caretTimer.stop();
    invalidateCaret();
}

void TextView::invalidateCaret()
{
    if (!m_sel.range.isEmpty())
        return;
    if (m_editDepth > 0 && m_storageEditsInEdit == 1 && m_paragraphsEditedInEdit) {
        const int p = m_storage->paragraphIndex(m_sel.range.location);
        if (p >= m_paragraphsEditedInEdit->first && p < m_paragraphsEditedInEdit->second)
            return;
    }
    setNeedsDisplay(caretRect(m_sel.range.location, m_sel.affinity).adjusted(-2, 0, 2, 0));
}

void TextView::invalidateRange(TextRange range)
{
    m_layoutManager->invalidateDisplayForCharacterRange(range);
}

// Events, layout and painting.

bool TextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        if (commandForKeyEvent(key) || (isPrintable(key->text()) && !ctrl)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        syncContainerWidth();
        scheduleLayoutPass();
        emit visibleRectChanged();
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF point = viewPoint(help->pos());
        for (const auto& tip : m_toolTips) {
            if (tip.rect.contains(point)) {
                QToolTip::showText(help->globalPos(), tip.text, viewport());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Leave)
        mouseExited();
    return QAbstractScrollArea::viewportEvent(event);
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    syncContainerWidth();
    scheduleLayoutPass();
    emit visibleRectChanged();
}

void TextView::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    if (!m_settingScroll)
        rememberAnchor();
    scheduleLayoutPass();
    emit visibleRectChanged();
}

void TextView::syncContainerWidth()
{
    TextContainer& container = m_layoutManager->textContainer();
    if (!container.widthTracksTextView())
        return;
    const qreal width = std::max<qreal>(0, viewport()->width() - 2 * m_inset.width());
    if (width != container.width())
        container.setSize(QSizeF(width, container.size().height()));
}

void TextView::updateScrollRange()
{
    const int viewHeight = viewport()->height();
    const int maximum = std::max(0, int(std::ceil(bounds().height())) - viewHeight);
    QScrollBar* bar = verticalScrollBar();
    const bool setting = m_settingScroll;
    m_settingScroll = true;
    if (bar->maximum() != maximum)
        bar->setRange(0, maximum);
    bar->setPageStep(viewHeight);
    m_settingScroll = setting;
}

void TextView::rememberAnchor()
{
    const qreal top = verticalScrollBar()->value();
    const qreal originY = textContainerOrigin().y();
    LayoutManager& lm = *m_layoutManager;
    m_anchorParagraph = lm.paragraphIndexAtY(top - originY);
    m_anchorOffset = top - (originY + lm.paragraphTop(m_anchorParagraph));
}

qreal TextView::anchorTop() const
{
    LayoutManager& lm = *m_layoutManager;
    const int count = m_storage->paragraphCount();
    return textContainerOrigin().y() + lm.paragraphTop(std::clamp(m_anchorParagraph, 0, count - 1)) + m_anchorOffset;
}

void TextView::setScrollTop(qreal top)
{
    m_settingScroll = true;
    verticalScrollBar()->setValue(int(std::lround(top)));
    m_settingScroll = false;
}

void TextView::scheduleLayoutPass()
{
    if (m_layoutPassScheduled)
        return;
    m_layoutPassScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_layoutPassScheduled)
                layoutPass();
        },
        Qt::QueuedConnection);
}

void TextView::flushPendingLayout()
{
    layoutPass();
}

void TextView::layoutPass()
{
    if (m_inLayoutPass)
        return;
    m_inLayoutPass = true;
    m_layoutPassScheduled = false;
    syncContainerWidth();
    LayoutManager& lm = *m_layoutManager;
    const QPointF origin = textContainerOrigin();
    // Keep the paragraph at the top of the viewport where it is while heights above it become known.
    for (int round = 0; round < 4; ++round) {
        updateScrollRange();
        const qreal want = std::clamp(anchorTop(), 0.0, qreal(verticalScrollBar()->maximum()));
        if (std::abs(want - verticalScrollBar()->value()) >= 1)
            setScrollTop(want);
        demandStylingThroughY(visibleRect().translated(-origin).bottom());
        lm.layoutViewport(visibleRect().translated(-origin));
        if (std::abs(anchorTop() - want) < 0.5)
            break;
    }
    updateScrollRange();
    const QRectF damage = lm.takeDisplayDamage();
    if (!damage.isEmpty())
        setNeedsDisplay(viewRect(damage));
    const QSizeF size(viewport()->width(), bounds().height());
    if (size != m_frameSize) {
        const QSizeF old = m_frameSize;
        m_frameSize = size;
        frameSizeDidChange(old, size);
        emit frameSizeChanged(size);
    }
    m_inLayoutPass = false;
}

void TextView::paintEvent(QPaintEvent* event)
{
    demandStylingThroughY(
        QRectF(event->rect()).translated(0, verticalScrollBar()->value()).translated(-textContainerOrigin()).bottom());
    if (m_layoutPassScheduled)
        layoutPass();
    QPainter painter(viewport());
    const qreal top = verticalScrollBar()->value();
    const QRectF dirty = QRectF(event->rect()).translated(0, top);
    painter.translate(0, -top);
    drawViewBackground(painter, dirty);
    const QPointF origin = textContainerOrigin();
    LayoutManager& lm = *m_layoutManager;
    const TextRange glyphs = lm.glyphRangeForBoundingRect(dirty.translated(-origin));
    lm.drawBackgroundForGlyphRange(painter, glyphs, origin);
    lm.drawGlyphsForGlyphRange(painter, glyphs, origin);
    drawForeground(painter, dirty);
    if (m_dropIndex >= 0)
        painter.fillRect(caretRect(m_dropIndex, Affinity::downstream), m_insertionPointColor);
    if (hasFocus() && m_editable && m_sel.range.isEmpty()) {
        const QRectF caret = caretRect(m_sel.range.location, m_sel.affinity);
        if (caret.intersects(dirty.adjusted(-2, 0, 2, 0)))
            drawInsertionPoint(painter, caret, m_insertionPointColor, m_caretOn);
    }
    ++m_paintCount;
    if (!lm.m_damage.isEmpty())
        scheduleLayoutPass();
}

void TextView::drawViewBackground(QPainter& painter, const QRectF& dirtyRect)
{
    if (m_drawsBackground)
        painter.fillRect(dirtyRect, m_backgroundColor);
}

void TextView::drawForeground(QPainter&, const QRectF&) { }

void TextView::drawInsertionPoint(QPainter& painter, const QRectF& rect, const QColor& color, bool on)
{
    if (on)
        painter.fillRect(rect, color);
}

} // namespace tollvane
