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
    default:
        return false;
    }
}

} // namespace tollvane
