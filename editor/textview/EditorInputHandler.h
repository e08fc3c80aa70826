#pragma once
#include "foundation/TextRange.h"

#include <QChar>
#include <QPointF>

class QKeyEvent;

namespace tollvane {

// A key chord as the editor's shortcuts read it: Ctrl stands where the Parts say Command, Meta where they say
// Control. `lower` is the key's letter or digit in lower case, null for other keys.
struct EditorShortcut {
    int key = 0;
    QChar lower;
    bool command = false;
    bool option = false;
    bool shift = false;
    bool control = false;

    bool commandAlone() const { return command && !option && !shift && !control; }
    static EditorShortcut from(const QKeyEvent& event);
};

// A key whose command runs a chain the tools take part in, offered before the view's own steps: Escape, the
// arrows (with Shift: extending), Tab and Back-Tab, Return, Backspace and forward Delete, copy, cut and paste.
enum class EditorKey {
    escape,
    up,
    down,
    extendUp,
    extendDown,
    tab,
    backTab,
    returnKey,
    backspace,
    forwardDelete,
    copy,
    cut,
    paste
};

// Where the click router offers a left press after the view's own fold steps: on a line's marker (checkbox,
// callout icon) before them, on a link after them, then the block selection's click last of all.
enum class ClickStage { marker, link, block };
struct EditorClick {
    QPointF at;
    int characterIndex = 0;
    bool shift = false;
    bool command = false;
};

// One editor tool's input. The text view offers each event to its handlers in the order they were installed,
// before its own handling; for the events answered with a bool, the first handler that answers true takes it.
// Points are in view coordinates. Main thread only.
class EditorInputHandler {
public:
    virtual ~EditorInputHandler() = default;

    // A chained key (Escape, arrows, Tab, Return): true when the tool acted on it.
    virtual bool key(EditorKey) { return false; }
    // Typed text before the view inserts it: true when the tool took it in place of the insertion.
    virtual bool typed(const QString&) { return false; }
    // Text the view inserted as typed, with the text and caret from before: the typing menus' triggers.
    virtual void didType(const QString&, const QString& /*textBefore*/, int /*caretBefore*/) { }
    // Typed text the view's guards let through, just before it is inserted (a toggle marker turns into a
    // toggle on its space): true when the tool took it.
    virtual bool typedPastGuards(const QString&) { return false; }
    // Paste without a block selection, after the list and callout paste: blocks copied from the editor (or
    // several plain lines) go in above the caret's block. True when the tool pasted.
    virtual bool pasteCopiedBlocks() { return false; }
    // A PNG on the clipboard pasted at the caret; true when the tool stored and embedded it.
    virtual bool imagePasted(const QByteArray&, int /*caret*/) { return false; }
    // Ctrl+Return on a task line: the checkbox at the line's start offset ticks. True when it did.
    virtual bool taskToggleRequested(int) { return false; }
    // Undo or redo is about to change the text.
    virtual void willUndoOrRedo() { }
    // A key chord, before the view's own chords and the text system's key bindings.
    virtual bool shortcut(const EditorShortcut&) { return false; }
    // Every left press, before it is routed.
    virtual void pointerDown(QPointF) { }
    // A left press before the view's click steps. The handler that takes it gets the drag and the release first.
    virtual bool pointerPressed(QPointF) { return false; }
    // A click at its stage of the router: true when the tool acted on it.
    virtual bool clicked(ClickStage, const EditorClick&) { return false; }
    // A drag or release with the left button: true when the tool took it (a resize, a marquee).
    virtual bool pointerDragged(QPointF) { return false; }
    virtual bool pointerReleased(QPointF) { return false; }
    // A text press or drag began (a block selection ends); the text selection's drag starts or stops.
    virtual void textDragStarted() { }
    virtual void textSelectionDragging(bool) { }
    // The view took a non-empty selection, and whether the pointer is still dragging it.
    virtual void selectionTaken(TextRange, bool /*stillSelecting*/) { }
    // A move with no button held (hover chrome): every handler sees it.
    virtual void hovered(QPointF) { }
    // The pointer left the view.
    virtual void pointerExited() { }
    // The view lost the keyboard.
    virtual void focusLost() { }
};

} // namespace tollvane
