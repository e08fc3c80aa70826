#include "editor/textview/TypingMenusInput.h"

namespace tollvane {

void TypingMenusInput::didType(const QString& typed, const QString& textBefore, int caretBefore)
{
    if (typed == u"/")
        m_menus.handleSlashTyped(textBefore, caretBefore);
    else if (typed == u"[")
        m_menus.handleNoteLinkBracketTyped(textBefore, caretBefore);
}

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
