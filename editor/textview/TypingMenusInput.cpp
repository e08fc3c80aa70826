#include "editor/textview/TypingMenusInput.h"

namespace tollvane {

bool TypingMenusInput::key(EditorKey key)
{
    switch (key) {
    case EditorKey::escape:
        return m_menus.dismissOpenMenu();
    case EditorKey::up:
        return m_menus.moveSlashMenuHighlight(-1);
    case EditorKey::down:
        return m_menus.moveSlashMenuHighlight(1);
    case EditorKey::tab:
        return m_menus.applySlashOrNoteLinkHighlightedForTab();
    case EditorKey::returnKey:
        return m_menus.applySlashMenuHighlighted();
    default:
        return false;
    }
}

} // namespace tollvane
