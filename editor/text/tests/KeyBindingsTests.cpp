#include "editor/text/KeyBindings.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace tollvane;

// The bindings read without a widget: each chord names its command, unlisted keys name none.
TEST(KeyBindings, ChordsNameTheirCommands)
{
    using C = TextCommand;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<C> command;
        const char* why;
    } cases[] = {
        {Qt::Key_Left, {}, C::moveLeft, "plain arrow"},
        {Qt::Key_Left, ctrl | shift, C::moveWordLeftAndModifySelection, "Ctrl moves by word, Shift extends"},
        {Qt::Key_Right, alt, C::moveRight, "Alt changes no arrow"},
        {Qt::Key_Up, ctrl, C::moveUp, "Ctrl changes no vertical move"},
        {Qt::Key_Down, shift, C::moveDownAndModifySelection, "Shift extends down"},
        {Qt::Key_Home, ctrl, C::moveToBeginningOfDocument, "Ctrl+Home goes to the top"},
        {Qt::Key_End, shift, C::moveToEndOfLineAndModifySelection, "Shift+End extends to the line's end"},
        {Qt::Key_PageDown, shift, C::pageDownAndModifySelection, "Shift+PageDown"},
        {Qt::Key_Backspace, alt, C::deleteBackwardByDecomposingPreviousCharacter, "Alt+Backspace alone decomposes"},
        {Qt::Key_Backspace, alt | ctrl, C::deleteWordBackward, "Alt with Ctrl is no decomposing Backspace"},
        {Qt::Key_Backspace, ctrl, C::deleteWordBackward, "Ctrl+Backspace deletes a word"},
        {Qt::Key_Backspace, ctrl | shift, C::deleteToBeginningOfLine, "Ctrl+Shift+Backspace to the line start"},
        {Qt::Key_Delete, ctrl, C::deleteWordForward, "Ctrl+Delete deletes a word"},
        {Qt::Key_Delete, ctrl | shift, C::deleteToEndOfLine, "Ctrl+Shift+Delete to the line's end"},
        {Qt::Key_Delete, alt, C::deleteForward, "Alt+Delete is a plain Delete"},
        {Qt::Key_Return, shift, C::insertNewline, "Return with any modifier"},
        {Qt::Key_Enter, {}, C::insertNewline, "the keypad's Enter"},
        {Qt::Key_Tab, {}, C::insertTab, "Tab"},
        {Qt::Key_Tab, shift, C::insertBacktab, "Shift+Tab"},
        {Qt::Key_Tab, alt | shift, C::insertTabIgnoringFieldEditor, "Alt wins over Shift on Tab"},
        {Qt::Key_Backtab, shift, C::insertBacktab, "Back-Tab"},
        {Qt::Key_Tab, ctrl, std::nullopt, "Ctrl+Tab belongs to the window"},
        {Qt::Key_Backtab, ctrl | shift, std::nullopt, "Ctrl+Shift+Tab belongs to the window"},
        {Qt::Key_Escape, {}, C::cancelOperation, "Escape"},
        {Qt::Key_C, ctrl, C::copy, "the platform's copy"},
        {Qt::Key_V, ctrl, C::paste, "the platform's paste"},
        {Qt::Key_V, ctrl | shift, C::pasteAsPlainText, "Ctrl+Shift+V pastes plain text"},
        {Qt::Key_Z, ctrl, C::undo, "the platform's undo"},
        {Qt::Key_A, ctrl, C::selectAll, "the platform's select all"},
        {Qt::Key_A, {}, std::nullopt, "a letter is text, not a command"},
        {Qt::Key_F, ctrl, std::nullopt, "Ctrl+F belongs to the window"},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(KeyBindings::command(event), c.command) << c.why;
    }
}
