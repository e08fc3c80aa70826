#include "editor/textview/BlockSelectionInput.h"

#include "editor/blocks/BlockController.h"

namespace tollvane {

bool BlockSelectionInput::key(EditorKey key)
{
    using Direction = BlockSelection::Direction;
    switch (key) {
    case EditorKey::escape:
        return m_blocks.handleEscape();
    case EditorKey::up:
        return m_blocks.handleArrow(Direction::up, false);
    case EditorKey::down:
        return m_blocks.handleArrow(Direction::down, false);
    case EditorKey::extendUp:
        return m_blocks.handleArrow(Direction::up, true);
    case EditorKey::extendDown:
        return m_blocks.handleArrow(Direction::down, true);
    case EditorKey::backspace:
    case EditorKey::forwardDelete:
        return m_blocks.handleDelete();
    case EditorKey::copy:
        return m_blocks.copySelection();
    case EditorKey::cut:
        return m_blocks.cutSelection();
    case EditorKey::paste:
        return m_blocks.pasteReplace();
    default:
        return false;
    }
}

bool BlockSelectionInput::typed(const QString& text)
{
    return m_blocks.handleTypedReplacement(text);
}

void BlockSelectionInput::willUndoOrRedo()
{
    m_blocks.discardOnExternalEdit();
}

} // namespace tollvane
