#pragma once
#include "diagnostics/KeystrokeTrace.h"
#include "editor/inline/InlineFormat.h"
#include "editor/overlays/EditorOverlayHost.h"
#include "editor/tables/ChevronHover.h"
#include "editor/text/TextView.h"
#include "editor/textview/ChainBlocks.h"
#include "editor/textview/ChevronTurns.h"
#include "editor/textview/EditorCursor.h"
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview/EditorPasteTarget.h"
#include "editor/textview/EditorPlanners.h"
#include "editor/textview/EditorViewState.h"
#include "editor/textview/EmptyBlockHints.h"
#include "editor/textview/FoldCommands.h"
#include "editor/textview/KeyChainPlanners.h"
#include "editor/textview/ToggleTitleEdits.h"

#include <QLineF>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>

class QDragMoveEvent;
class QDropEvent;
class QTimer;

namespace tollvane {

class ChevronAnimator;

// Files dropped or pasted into the editor at a character index. The first receiver of the view's filesDropped
// that answers decides: taken (true) or refused (false); an unanswered drop is refused.
class EditorFileDrop {
public:
    EditorFileDrop(QList<QUrl> urls, int index) : m_urls(std::move(urls)), m_index(index) { }
    const QList<QUrl>& urls() const { return m_urls; }
    int index() const { return m_index; }
    void answer(bool taken)
    {
        if (!m_taken)
            m_taken = taken;
    }
    bool answered() const { return m_taken.has_value(); }
    bool taken() const { return m_taken.value_or(false); }

    // The files a drag or a drop carries; none when it carries no file.
    static std::optional<QList<QUrl>> files(const QDropEvent& event);
    // A drag of files over a view whose drops have a receiver is claimed as a copy; false leaves it to the view.
    static bool claimDrag(QDragMoveEvent& event, const std::optional<QList<QUrl>>& files, bool hasReceiver);

private:
    QList<QUrl> m_urls;
    int m_index = 0;
    std::optional<bool> m_taken;
};

// What the editor text view asks of the editor's coordinator beyond the plain delegate protocol: undo grouping,
// the open menus and block selection for the keystroke trace, and whether typing may merge.
class EditorTextViewHost {
public:
    virtual ~EditorTextViewHost() = default;
    virtual void withStructuralUndoGroup(const std::function<void()>& body) = 0;
    virtual void clearLastUndoEdit() = 0;
    virtual void setMergeableEditContext(bool mergeable) = 0;
    virtual QString blockSelectionName() const { return QStringLiteral("none"); }
    virtual bool menuOpen() const { return false; }
    virtual bool chromeMenuOpen() const { return false; }
    // Backspace and Delete over a checkbox marker, an image block or a table; true when the key is consumed.
    virtual bool handleBlockAtomicDelete(bool forward, BlockAtomicDelete::KeystrokeExtent extent) = 0;
};

// What the view asks of the editor's chrome for the pointer: the hot areas for its shape, whether a gesture in
// flight keeps the shape, and the heading chevrons shown (ordinal, rect; view coordinates).
class EditorChromeGeometry {
public:
    virtual ~EditorChromeGeometry() = default;
    virtual EditorCursor::Zones cursorZones() = 0;
    virtual bool isCursorGestureInFlight() const = 0;
    virtual std::vector<std::pair<int, QRectF>> headingChevronZones() const = 0;
};

// The editor's text view: Markdown-aware chains for Backspace, Delete and Return, the editor's key equivalents,
// caret guards over concealed text, paste and copy in Markdown, and the column geometry. Callbacks are optional;
// one that returns bool answers true when it handled the event.
class DropAwareTextView : public TextView {
    Q_OBJECT
public:
    explicit DropAwareTextView(QWidget* parent = nullptr);
    ~DropAwareTextView() override;

    struct KeystrokeEntryState {
        quint64 serial = 0;
        TextRange selection;
        QString blockSelection;
        bool slashMenuOpen = false;
        bool chromeMenuOpen = false;
        bool hasMarkedText = false;
    };

    void setEditorHost(EditorTextViewHost* host) { m_host = host; }
    EditorTextViewHost* editorHost() const { return m_host; }
    EditorBlockHooks& blockHooks() { return m_hooks; }
    void setChromeGeometry(EditorChromeGeometry* geometry) { m_chromeGeometry = geometry; }
    EditorChromeGeometry* chromeGeometry() const { return m_chromeGeometry; }
    // The floating overlays over the viewport (menus, toolbar, table chrome) are shown and retired here.
    EditorOverlayHost& overlayHost() const { return *m_overlayHost; }

    // The tools' input handlers, in the order they are offered events, before the view's own handling.
    enum class InstallAt { back, front };
    EditorInputHandler& installInputHandler(std::unique_ptr<EditorInputHandler> handler, InstallAt at = InstallAt::back);
    template<class Handler, class... Args> Handler& installInputHandler(Args&&... args)
    {
        return static_cast<Handler&>(installInputHandler(std::make_unique<Handler>(std::forward<Args>(args)...)));
    }
    std::unique_ptr<EditorInputHandler> removeInputHandler(EditorInputHandler* handler);
    // True when a handler acted on the chained key.
    bool offerKey(EditorKey key);
    bool offerCopiedBlocksPaste();
    // A PNG pasted at a caret, offered to the handlers; true when one stored and embedded it.
    bool offerImagePaste(const QByteArray& png, int caret);
    // Files dropped or pasted at a character index, offered to the receivers of filesDropped; true when taken.
    // Nobody takes files while nothing is connected.
    bool takesFileDrops() const;
    bool offerFileDrop(const QList<QUrl>& urls, int index);
    // Ctrl+Return's task tick at a line's start offset, offered to the handlers; true when one ticked it.
    bool offerTaskToggle(int lineStart);
    // An edit inside one structural undo group of the host (no host: as it is).
    void structuralEdit(const std::function<void()>& body) { structural(body); }

    // What the key chains, the caret rules, the hints and the block chrome keep between events (EditorViewState.h).
    EditorViewState& state() { return m_state; }
    const EditorViewState& state() const { return m_state; }

    // The corrected caret rect for a location: the first visible glyph of a concealed line start, the text's
    // own height instead of the spaced line's.
    QRectF correctedCaretRect(const QRectF& platformRect, int caretIndex) const;
    // The caret inside a table cell's wrapped continuation line, which the platform cannot place; none elsewhere.
    std::optional<QRectF> overflowCellCaretRect(const QRectF& platformRect, int caretIndex) const;
    // The character boundary nearest a click on such a line (never inside a surrogate pair).
    std::optional<int> overflowCellCharacterIndex(QPointF viewPoint) const;
    // The text height of the caret's own line (its first visible glyph's font, no paragraph spacing).
    std::optional<double> ownLineHeight(int caretIndex) const;
    // An empty line inside a toggle's body, whose caret takes the body text's height.
    static bool isOnInteriorToggleBodyEmptyLine(const QString& text, int caretIndex);
    // Redraws the hint rows of the old and the new caret line (after every selection change and focus change).
    void invalidatePlaceholderBand();
    // The grey hints in empty blocks (EmptyBlockHints.h).
    QRectF placeholderLineBand(int lineStart) const { return EmptyBlockHints(*this).lineBand(lineStart); }
    double placeholderFirstLineHeadIndent(int lineStart) const
    {
        return EmptyBlockHints(*this).firstLineHeadIndent(lineStart);
    }
    std::vector<EmptyBlockHints::Hint> emptyBlockHints() const { return EmptyBlockHints(*this).hints(); }
    // Whether the text holds "<details" anywhere, kept per text change.
    bool textMayHoldToggles() const { return m_toggleTitles.textMayHoldToggles(); }

    // The chevron hover: the toggle chevron under the pointer is washed at once; a heading's chevron is drawn
    // only once the pointer has rested on its spot for a moment. `at` is in view coordinates.
    void updateChevronHover(QPointF at);
    const ChevronHover::HeadingState& headingChevronHover() const { return m_headingHover; }

    // The handler that consumed the last chained key (Backspace, Delete, Return), as the trace names it.
    const QString& lastConsumedBy() const { return m_lastConsumedBy; }

    QPointF textContainerOrigin() const override;
    int caretLineIndex() const;
    KeystrokeEntryState keystrokeEntryState() const;
    void noteKeystrokeOutcome(const QString& selector, const std::optional<KeystrokeEntryState>& entry,
        const QString& consumedBy);
    // Carries out a Backspace or Delete planner outcome; the key is consumed either way.
    bool applyChainOutcome(const BackspaceChain::Outcome& outcome);
    // The view's own edit protocol: asks, replaces, notifies, then places the caret. False when refused.
    bool guardedEdit(TextRange range, const QString& replacement, int caret);
    void closeDanglingUndoGroupIfOpen();
    std::vector<TextRange> lineLocalEmphasisDelimiterRanges(int around) const;
    // Folding (FoldCommands.h): a toggle or a heading folded or opened.
    void toggleFold(int ordinal) { m_folds.toggle(ordinal); }
    void toggleHeadingFold(int ordinal) { m_folds.toggleHeading(ordinal); }
    // Turns the toggle chevrons (ChevronTurns.h).
    ChevronAnimator& chevronAnimator() { return m_chevronTurns.animator(); }
    ChevronTurns& chevronTurns() { return m_chevronTurns; }
    // Down on a note whose last line is a hidden table comment gives the caret a line below it; Down on the last
    // row of a table that ends the note, a line below it after a blank one.
    bool applyTrailingLineBelowTableMeta();

    // Clicks: the character under a view point (corrected for callouts), and the router's own steps.
    int characterIndexForViewPoint(QPointF viewPoint) const;
    bool applyHeadingChevronClick(QPointF viewPoint);
    bool applyToggleGhostClick(QPointF viewPoint, int clickCount);
    bool applyCollapsedToggleClick(QPointF viewPoint);
    bool isPointBelowLastBlock(QPointF viewPoint) const;
    void applyTrailingBlockLanding();
    std::optional<QRectF> editorColumnRect() const;
    // Where the empty toggle body's "Add section content" stands, in view coordinates, per toggle ordinal.
    struct ToggleGhost {
        int lineStart = 0; // the anchor line's start
        bool inlineAnchor = false; // after the title on its own line, else the body's empty line
        QRectF rect; // the ghost text's bounds
    };
    std::vector<ToggleGhost> toggleGhosts() const;
    static QString toggleGhostText();

    // Chain steps, public for the planners' callers.
    bool applyEmphasisBoundaryDelete(bool forward);
    void applyPlainDelete(bool forward);
    bool applyEnterChain(bool shiftHeld);
    // False when the title kill consumed the key.
    bool prepareKillToEnd();

    // Overridden commands.
    void deleteBackward() override;
    void deleteForward() override;
    void deleteWordBackward() override;
    void deleteWordForward() override;
    void deleteToBeginningOfLine() override;
    void deleteToEndOfLine() override;
    void deleteToBeginningOfParagraph() override;
    void deleteToEndOfParagraph() override;
    void deleteBackwardByDecomposingPreviousCharacter() override;
    void insertNewline() override;
    void insertTab() override;
    void insertBacktab() override;
    void cancelOperation() override;
    void moveLeft() override;
    void moveRight() override;
    void moveUp() override;
    void moveDown() override;
    void moveUpAndModifySelection() override;
    void moveDownAndModifySelection() override;
    void copy() override;
    void paste() override;
    void cut() override;
    void undo() override;
    void redo() override;
    void insertText(const QString& text, TextRange replacementRange = {-1, 0}) override;
    void transpose() override;
    void uppercaseWord() override;
    void lowercaseWord() override;
    void capitalizeWord() override;
    void insertCompletion(const QString& completion, TextRange partialWordRange, bool isFinal) override;
    void deleteSelection() override;
    bool readSelection(const QMimeData& data) override;
    void setMarkedText(const QString& text, TextRange selectedRange, TextRange replacementRange = {-1, 0}) override;
    bool performKeyEquivalent(QKeyEvent* event) override;
    void keyDown(QKeyEvent* event) override;
    // An input method's edit: marked text being set (its first piece too) or replaced by the commit.
    bool isComposingEdit() const { return m_settingMarkedText || hasMarkedText(); }
    using TextView::setSelectedRange;
    void setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting) override;
    bool writeSelection(QMimeData& data) override;
    void didChangeText() override;

Q_SIGNALS:
    // The user folded or opened a toggle, or a heading; the folds to remember for the note (toggles or headings).
    void toggleFoldChanged();
    void headingFoldChanged();
    void foldsToRemember(bool headings);
    // A new frame size (the column may re-wrap).
    void frameSizeChanged(const QSizeF& size);
    // The window stopped being the active one (or the application did): drags in flight end, floating tools hide.
    void windowResignedActive();
    // Files dropped or pasted at a character index (connected directly: a receiver answers the drop). While
    // nothing is connected, a drag of files is not claimed.
    void filesDropped(tollvane::EditorFileDrop* drop);
    // The files a drag over the editor carries, and none once it left or dropped.
    void fileDragStateChanged(const std::optional<QList<QUrl>>& urls);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void frameSizeDidChange(const QSizeF& oldSize, const QSizeF& newSize) override;
    void drawForeground(QPainter& painter, const QRectF& dirtyRect) override;
    void drawViewBackground(QPainter& painter, const QRectF& dirtyRect) override;
    void drawInsertionPoint(QPainter& painter, const QRectF& rect, const QColor& color, bool on) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override; // EditorWindowEvents.cpp: the window's activation and closing
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void routeMouseDown(QMouseEvent* event);
    std::optional<QString> applyDeleteGuards(const QString& text, TextRange sel, bool forward);
    std::optional<Qt::KeyboardModifiers> m_keyModifiers; // while a key event is handled
    bool m_settingMarkedText = false;
    std::optional<int> m_lastPlaceholderLineStart;
    ToggleTitleEdits m_toggleTitles {*this};
    EditorInputHandler* m_pointerTaker = nullptr;
    EditorChromeGeometry* m_chromeGeometry = nullptr;
    // The key being handled says whether Shift is held; outside a key event the keyboard is asked.
    bool shiftHeld() const; // took the press: its drag and release go there too
    template<class F> QString runChain(const QString& selector, F&& chain);
    void updateAutoformatHatchAfterInsertText(const QString& typed);
    std::optional<int> emphasisCaretSkipDestination(int proposed, ConcealedCaretSkip::Direction direction) const;
    void structural(const std::function<void()>& body);
    bool applyCellJump(const std::optional<ChainReplacement>& jump);

    EditorTextViewHost* m_host = nullptr;
    EditorOverlayHost* m_overlayHost = nullptr;
    std::vector<std::unique_ptr<EditorInputHandler>> m_inputHandlers;
    ChevronTurns m_chevronTurns {*this};
    FoldCommands m_folds {*this};
    ChevronHover::ToggleState m_toggleHover;
    ChevronHover::HeadingState m_headingHover;
    QTimer* m_headingDwell = nullptr;
    QPointer<QWidget> m_watchedWindow;
    EditorBlockHooks m_hooks;
    QString m_lastConsumedBy;
    EditorViewState m_state;
    EditorPasteTarget m_pasteTarget {*this};
    PasteConverters m_paste {m_pasteTarget};
};

} // namespace tollvane
