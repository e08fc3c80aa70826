#include "editor/text/KeyBindings.h"

#include <QKeyEvent>

namespace tollvane {

namespace {

using C = TextCommand;
using M = KeyBinding::Mod;

KeyBinding standard(QKeySequence::StandardKey sequence, C command)
{
    KeyBinding b;
    b.standard = sequence;
    b.command = command;
    return b;
}

KeyBinding exact(int key, Qt::KeyboardModifiers modifiers, C command)
{
    KeyBinding b;
    b.key = key;
    b.exactly = modifiers;
    b.command = command;
    return b;
}

KeyBinding chord(int key, M ctrl, M shift, M alt, C command)
{
    KeyBinding b;
    b.key = key;
    b.ctrl = ctrl;
    b.shift = shift;
    b.alt = alt;
    b.command = command;
    return b;
}

bool allows(M mod, bool held)
{
    return mod == M::either || (mod == M::held) == held;
}

std::vector<KeyBinding> makeTable()
{
    const M any = M::either, on = M::held, off = M::free;
    return {
        // Some platform themes read Alt+Backspace as Undo; here it is the decomposing Backspace.
        exact(Qt::Key_Backspace, Qt::AltModifier, C::deleteBackwardByDecomposingPreviousCharacter),
        standard(QKeySequence::Copy, C::copy),
        standard(QKeySequence::Cut, C::cut),
        standard(QKeySequence::Paste, C::paste),
        exact(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, C::pasteAsPlainText),
        standard(QKeySequence::Undo, C::undo),
        standard(QKeySequence::Redo, C::redo),
        standard(QKeySequence::SelectAll, C::selectAll),
        chord(Qt::Key_Left, on, on, any, C::moveWordLeftAndModifySelection),
        chord(Qt::Key_Left, on, off, any, C::moveWordLeft),
        chord(Qt::Key_Left, off, on, any, C::moveLeftAndModifySelection),
        chord(Qt::Key_Left, off, off, any, C::moveLeft),
        chord(Qt::Key_Right, on, on, any, C::moveWordRightAndModifySelection),
        chord(Qt::Key_Right, on, off, any, C::moveWordRight),
        chord(Qt::Key_Right, off, on, any, C::moveRightAndModifySelection),
        chord(Qt::Key_Right, off, off, any, C::moveRight),
        chord(Qt::Key_Up, any, on, any, C::moveUpAndModifySelection),
        chord(Qt::Key_Up, any, off, any, C::moveUp),
        chord(Qt::Key_Down, any, on, any, C::moveDownAndModifySelection),
        chord(Qt::Key_Down, any, off, any, C::moveDown),
        chord(Qt::Key_Home, on, on, any, C::moveToBeginningOfDocumentAndModifySelection),
        chord(Qt::Key_Home, on, off, any, C::moveToBeginningOfDocument),
        chord(Qt::Key_Home, off, on, any, C::moveToBeginningOfLineAndModifySelection),
        chord(Qt::Key_Home, off, off, any, C::moveToBeginningOfLine),
        chord(Qt::Key_End, on, on, any, C::moveToEndOfDocumentAndModifySelection),
        chord(Qt::Key_End, on, off, any, C::moveToEndOfDocument),
        chord(Qt::Key_End, off, on, any, C::moveToEndOfLineAndModifySelection),
        chord(Qt::Key_End, off, off, any, C::moveToEndOfLine),
        chord(Qt::Key_PageUp, any, on, any, C::pageUpAndModifySelection),
        chord(Qt::Key_PageUp, any, off, any, C::pageUp),
        chord(Qt::Key_PageDown, any, on, any, C::pageDownAndModifySelection),
        chord(Qt::Key_PageDown, any, off, any, C::pageDown),
        chord(Qt::Key_Backspace, on, on, any, C::deleteToBeginningOfLine),
        chord(Qt::Key_Backspace, on, off, any, C::deleteWordBackward),
        chord(Qt::Key_Backspace, off, any, any, C::deleteBackward),
        chord(Qt::Key_Delete, on, on, any, C::deleteToEndOfLine),
        chord(Qt::Key_Delete, on, off, any, C::deleteWordForward),
        chord(Qt::Key_Delete, off, any, any, C::deleteForward),
        chord(Qt::Key_Return, any, any, any, C::insertNewline),
        chord(Qt::Key_Enter, any, any, any, C::insertNewline),
        // Ctrl+Tab and Ctrl+Shift+Tab switch the window's tabs.
        chord(Qt::Key_Tab, off, any, on, C::insertTabIgnoringFieldEditor),
        chord(Qt::Key_Tab, off, on, off, C::insertBacktab),
        chord(Qt::Key_Tab, off, off, off, C::insertTab),
        chord(Qt::Key_Backtab, off, any, any, C::insertBacktab),
        chord(Qt::Key_Escape, any, any, any, C::cancelOperation),
    };
}

} // namespace

bool KeyBinding::matches(const QKeyEvent& event) const
{
    if (standard)
        return event.matches(*standard);
    if (event.key() != key)
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (exactly)
        return mods == *exactly;
    return allows(ctrl, mods & Qt::ControlModifier) && allows(shift, mods & Qt::ShiftModifier)
        && allows(alt, mods & Qt::AltModifier);
}

const std::vector<KeyBinding>& KeyBindings::table()
{
    static const std::vector<KeyBinding> rows = makeTable();
    return rows;
}

std::optional<TextCommand> KeyBindings::command(const QKeyEvent& event)
{
    for (const KeyBinding& row : table())
        if (row.matches(event))
            return row.command;
    return std::nullopt;
}

} // namespace tollvane
