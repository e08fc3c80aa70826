#include "editor/textview/BlockLayerInput.h"

#include "editor/blocks/BlockController.h"

namespace tollvane {

bool BlockLayerInput::key(EditorKey key)
{
    switch (key) {
    case EditorKey::escape:
        if (!m_blocks.isDragging())
            return false;
        m_blocks.cancelDrag();
        return true;
    case EditorKey::tab:
    case EditorKey::backTab:
        return m_blocks.indent(key == EditorKey::backTab);
    default:
        return false;
    }
}

} // namespace tollvane
