#pragma once
#include "editor/textview/EditProtocol.h"
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

// The typing menus' triggers and keys (the slash menu, the note-link completion, and the chrome menus the same keys
// serve):
// "/" and "[[" open them; Escape closes the open one, Up and Down move its highlight, Return applies it, Tab too for a
// typing menu. The open menu closes when the editor loses the keyboard.
class TypingMenusInput : public EditorInputHandler {
public:
    explicit TypingMenusInput(EditProtocol& menus)
        : m_menus(menus)
    {
    }
    bool key(EditorKey key) override;
    void didType(const QString& typed, const QString& textBefore, int caretBefore) override;
    void focusLost() override { m_menus.dismissOpenMenu(); }

private:
    EditProtocol& m_menus;
};

} // namespace tollvane
