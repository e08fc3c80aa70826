#pragma once
#include "editor/text/ConcealmentMap.h"
#include "editor/text/TextCommand.h"
#include "editor/text/TextSelection.h"
#include "editor/text/TextAttributes.h"
#include "foundation/TextRange.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QMenu;

namespace tollvane {

class AttributedString;
class LayoutManager;
class TextCommandSet;
class TextContainer;
class TextStorage;
class UndoManager;
struct TextEdit;

class TextView;

// Decisions and notifications of a text view, for the object that owns its behaviour (the editor's coordinator).
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Asked before every change the view makes to its text; false refuses the change.
    virtual bool textViewShouldChangeText(TextView& view, TextRange range, const QString& replacement) { return true; }
    virtual void textViewDidChangeText(TextView& view) { }
    virtual void textViewDidChangeSelection(TextView& view) { }
    // A click on a character with a link attribute; true when handled (the caret then stays).
    virtual bool textViewClickedOnLink(TextView& view, const QVariant& link, int charIndex) { return false; }
};


// A text view over the layer's text stack (storage, layout manager, container) in a scroll area.
//
// View coordinates are the coordinates of the whole text as if it were one tall document view: (0, 0) is the top
// of the text view, the viewport shows visibleRect(). A container point is a view point minus
// textContainerOrigin().
//
// Painting runs in three passes with hooks: drawViewBackground, then the layout manager's background and glyph
// passes (override those in a LayoutManager subclass), then drawForeground and drawInsertionPoint.
//
// Keys enter through keyDown(), which offers them to performKeyEquivalent() first and then turns them into a
// TextCommand for doCommand(), whose per-command methods are virtual, or into insertText(). Input methods go
// through setMarkedText() / insertText(). Every change goes through shouldChangeText() (which asks the delegate
// and registers the undo step), the storage, and didChangeText().
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    TextStorage& textStorage() const { return *m_storage; }
    LayoutManager& layoutManager() const { return *m_layoutManager; }
    TextContainer& textContainer() const;
    // Installs a layout manager (a subclass, or a fresh one to start layout over) on the same storage.
    void setLayoutManager(std::unique_ptr<LayoutManager> layoutManager);

    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }
    TextViewDelegate* delegate() const { return m_delegate; }
    // Asked before the view reads the layout of text that may not be styled yet: that the lines be styled
    // through a paragraph (line >= 0), or through the paragraph at a container y (line < 0). Before an edit it
    // asks for every line.
    void setStylingDemand(std::function<void(int line, double containerY)> demand) { m_stylingDemand = std::move(demand); }
    // For a reader about to lay out lines the view's own queries do not cover (the whole container).
    void ensureStyledThroughLine(int line) const { demandStylingThroughLine(line); }
    UndoManager& undoManager() const { return *m_undoManager; }
    bool allowsUndo() const { return m_allowsUndo; }
    void setAllowsUndo(bool allows) { m_allowsUndo = allows; }

    QString string() const;
    // Replaces the whole text with the typing attributes and moves the caret to 0. The undo steps recorded so
    // far are dropped: their ranges belong to the text that is gone.
    void setString(const QString& text);
    void setAttributedString(const AttributedString& text);

    // Geometry.
    virtual QPointF textContainerOrigin() const;
    QSizeF textContainerInset() const { return m_inset; }
    void setTextContainerInset(const QSizeF& inset);
    QRectF visibleRect() const;
    QRectF bounds() const;
    QPointF viewPoint(const QPointF& widgetPoint) const;
    QPointF widgetPoint(const QPointF& viewPoint) const;
    QPointF containerPoint(const QPointF& viewPoint) const { return viewPoint - textContainerOrigin(); }
    QRectF viewRect(const QRectF& containerRect) const { return containerRect.translated(textContainerOrigin()); }
    void setNeedsDisplay(const QRectF& viewRect);
    void setNeedsDisplay();
    void scrollRangeToVisible(TextRange range);
    void scrollRectToVisible(const QRectF& viewRect);
    // The caret position for a point in view coordinates.
    int characterIndexForInsertion(const QPointF& viewPoint, Affinity* affinity = nullptr) const;
    // The caret rect for a position, in view coordinates.
    QRectF caretRect(int index, Affinity affinity) const;

    // Selection. The selection keeps an anchor and a head: extending moves the head.
    const TextSelection& selection() const { return m_sel; }
    TextRange selectedRange() const { return m_sel.range; }
    Affinity selectionAffinity() const { return m_sel.affinity; }
    virtual void setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting);
    void setSelectedRange(TextRange range) { setSelectedRange(range, Affinity::downstream, false); }
    int selectionAnchor() const { return m_sel.anchor; }
    int selectionHead() const { return m_sel.head; }

    const TextAttributes& typingAttributes() const { return m_typingAttributes; }
    void setTypingAttributes(const TextAttributes& attributes);
    // Only the background and foreground colours are used; an absent foreground keeps the text's own colours.
    const TextAttributes& selectedTextAttributes() const { return m_selectedTextAttributes; }
    void setSelectedTextAttributes(const TextAttributes& attributes);
    QColor insertionPointColor() const { return m_insertionPointColor; }
    void setInsertionPointColor(const QColor& color);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    bool isFirstResponder() const { return hasFocus(); }

    // The edit protocol. shouldChangeText asks the delegate and registers the undo step of the change it allows;
    // the caller then changes the storage (replaceCharacters) and calls didChangeText().
    virtual bool shouldChangeText(TextRange range, const QString& replacement);
    void replaceCharacters(TextRange range, const QString& text);
    void replaceCharacters(TextRange range, const AttributedString& text);
    virtual void didChangeText();
    // The whole protocol in one call: asks, replaces with the typing attributes, selects, notifies.
    bool applyEdit(TextRange range, const QString& text, std::optional<TextRange> newSelection = std::nullopt);
    // Counts text changes made through this view.
    quint64 textChangeSerial() const { return m_textChangeSerial; }

    // Typing and input methods. An invalid replacement range (location < 0) means the marked text, or else
    // the selection.
    virtual void insertText(const QString& text, TextRange replacementRange = {-1, 0});
    virtual void setMarkedText(const QString& text, TextRange selectedRange, TextRange replacementRange = {-1, 0});
    virtual void unmarkText();
    bool hasMarkedText() const { return m_markedRange.length > 0; }
    TextRange markedRange() const { return m_markedRange; }

    // Keyboard.
    virtual void keyDown(QKeyEvent* event);
    virtual bool performKeyEquivalent(QKeyEvent* event);
    static std::optional<TextCommand> commandForKeyEvent(const QKeyEvent* event);
    virtual void doCommand(TextCommand command);
    virtual void moveLeft();
    virtual void moveRight();
    virtual void moveUp();
    virtual void moveDown();
    virtual void moveWordLeft();
    virtual void moveWordRight();
    virtual void moveToBeginningOfLine();
    virtual void moveToEndOfLine();
    virtual void moveToBeginningOfDocument();
    virtual void moveToEndOfDocument();
    virtual void pageUp();
    virtual void pageDown();
    virtual void moveLeftAndModifySelection();
    virtual void moveRightAndModifySelection();
    virtual void moveUpAndModifySelection();
    virtual void moveDownAndModifySelection();
    virtual void moveWordLeftAndModifySelection();
    virtual void moveWordRightAndModifySelection();
    virtual void moveToBeginningOfLineAndModifySelection();
    virtual void moveToEndOfLineAndModifySelection();
    virtual void moveToBeginningOfDocumentAndModifySelection();
    virtual void moveToEndOfDocumentAndModifySelection();
    virtual void pageUpAndModifySelection();
    virtual void pageDownAndModifySelection();
    virtual void deleteBackward();
    virtual void deleteForward();
    virtual void deleteWordBackward();
    virtual void deleteWordForward();
    // Kill to the start or end of the laid-out line (a paragraph ends at a line feed). At the line's edge they
    // take the line break beside the caret, so a repeated kill joins lines.
    virtual void deleteToBeginningOfLine();
    virtual void deleteToEndOfLine();
    virtual void deleteToBeginningOfParagraph();
    virtual void deleteToEndOfParagraph();
    // Backspace that removes the last combining mark of the previous character ("é" becomes "e") and the
    // whole character when it has none.
    virtual void deleteBackwardByDecomposingPreviousCharacter();
    virtual void insertNewline();
    virtual void insertTab();
    virtual void insertBacktab();
    virtual void insertTabIgnoringFieldEditor();
    virtual void cancelOperation();
    virtual void selectAll();
    virtual void copy();
    virtual void cut();
    virtual void paste();
    virtual void pasteAsPlainText();
    // The menu's Delete: removes the selection.
    virtual void deleteSelection();
    virtual void undo();
    virtual void redo();
    // Swaps the characters around the caret (the two before it at the end of a line).
    virtual void transpose();
    // Change the case of the selection, or of the word at the caret.
    virtual void uppercaseWord();
    virtual void lowercaseWord();
    virtual void capitalizeWord();
    // Puts a completion over the partial word it completes.
    virtual void insertCompletion(const QString& completion, TextRange partialWordRange, bool isFinal);

    // Clipboard and drags: what a selection writes and what a paste or drop reads (plain text by default).
    virtual bool writeSelection(QMimeData& data);
    virtual bool readSelection(const QMimeData& data);
    // The text position a drop at a view point would insert at.
    int dropIndexForPoint(const QPointF& viewPoint) const;

    // Tool tips for areas of the view (view coordinates).
    void addToolTipRect(const QRectF& viewRect, const QString& text);
    void removeAllToolTips();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Runs the deferred layout pass now (it also runs before every paint).
    void flushPendingLayout();
    quint64 paintCount() const { return m_paintCount; }

Q_SIGNALS:
    void textChanged();
    void selectionChanged();
    // The visible rect moved or changed size (the clip view's bounds change).
    void visibleRectChanged();
    void frameSizeChanged(const QSizeF& size);

protected:
    // Painting hooks, in view coordinates.
    virtual void drawViewBackground(QPainter& painter, const QRectF& dirtyRect);
    virtual void drawForeground(QPainter& painter, const QRectF& dirtyRect);
    virtual void drawInsertionPoint(QPainter& painter, const QRectF& rect, const QColor& color, bool on);
    // The context menu for a click; the caller shows and deletes it.
    virtual QMenu* createContextMenu(const QPointF& viewPoint);
    virtual void frameSizeDidChange(const QSizeF& oldSize, const QSizeF& newSize) { }
    // The pointer left the viewport (mouse moves arrive through mouseMoveEvent with mouse tracking on).
    virtual void mouseExited() { }

    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class LayoutManager;
    void textStorageDidEdit(const TextEdit& edit);
    void scheduleLayoutPass();
    void layoutPass();
    void syncContainerWidth();
    void updateScrollRange();
    void rememberAnchor();
    qreal anchorTop() const;
    void setScrollTop(qreal top);
    void selectionDidChange(TextRange previous);
    void setSelectionKeepingAnchor(int anchor, int head, Affinity affinity);
    void moveHead(int head, Affinity affinity, bool extend);
    // The moves and deletes of the command set, carried out on the view (TextCommandSet.h).
    void runMove(TextCommand command);
    void runDelete(TextCommand command);
    // An editing command's change through the change path; false when there was none or it was refused.
    bool runEdit(TextCommand command);
    TextCommandSet commands() const;
    void deleteRange(TextRange range);
    // The delete commands take a selection before anything else.
    bool deleteSelectionIfAny();
    void replaceSelectionWith(const QString& text);
    void restartCaretBlink();
    void invalidateCaret();
    void invalidateRange(TextRange range);

    std::unique_ptr<TextStorage> m_storage;
    std::unique_ptr<LayoutManager> m_layoutManager;
    UndoManager* m_undoManager = nullptr;
    TextViewDelegate* m_delegate = nullptr;
    std::function<void(int line, double containerY)> m_stylingDemand;
    void demandStylingThroughLine(int line) const
    {
        if (m_stylingDemand)
            m_stylingDemand(line, 0);
    }
    void demandStylingThroughY(double containerY) const
    {
        if (m_stylingDemand)
            m_stylingDemand(-1, containerY);
    }
    bool m_allowsUndo = true;
    QSizeF m_inset {0, 0};
    TextSelection m_sel;
    qreal m_goalX = -1;
    TextRange m_markedRange;
    TextAttributes m_typingAttributes;
    TextAttributes m_selectedTextAttributes;
    QColor m_insertionPointColor;
    QColor m_backgroundColor;
    bool m_drawsBackground = true;
    bool m_editable = true;
    bool m_selectable = true;
    quint64 m_textChangeSerial = 0;
    int m_editDepth = 0;
    // The paragraphs (in the new text) the one storage edit of the current edit replaced: their old extent is
    // repainted already, so a caret inside them needs no rect of its own, which would lay the paragraph out
    // before the delegate restyles it. Cleared when an edit starts; none after a second edit in one.
    std::optional<std::pair<int, int>> m_paragraphsEditedInEdit;
    int m_storageEditsInEdit = 0;
    bool m_selectionChangedInEdit = false;
    TextRange m_selectionBeforeEdit;
    bool m_layoutPassScheduled = false;
    bool m_inLayoutPass = false;
    bool m_settingScroll = false;
    int m_anchorParagraph = 0;
    qreal m_anchorOffset = 0;
    QSizeF m_frameSize;
    QTimer m_caretTimer;
    bool m_caretOn = true;
    bool m_selecting = false;
    bool m_dragCandidate = false;
    QPointF m_pressPoint;
    QElapsedTimer m_lastClick;
    int m_clickCount = 0;
    int m_dropIndex = -1;
    TextRange m_dragSource {-1, 0};
    bool m_dropConsumedSource = false;
    quint64 m_paintCount = 0;
    struct ToolTip {
        QRectF rect;
        QString text;
    };
    std::vector<ToolTip> m_toolTips;
};

} // namespace tollvane
