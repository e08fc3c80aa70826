#pragma once
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

// The typing menus' keys (the slash menu, the note-link completion, and the chrome menus the same keys serve):
// Escape closes the open one, Up and Down move its highlight, Return applies it, Tab too for a typing menu. The
// open menu closes when the editor loses the keyboard.
class TypingMenusInput : public EditorInputHandler {
public:
    explicit TypingMenusInput(MarkdownTextView::Coordinator& menus)
        : m_menus(menus)
    {
    }
    bool key(EditorKey key) override;
    void focusLost() override { m_menus.dismissOpenMenu(); }

private:
    MarkdownTextView::Coordinator& m_menus;
};

} // namespace tollvane
