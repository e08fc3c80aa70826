#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class BlockController;

// The block selection's keys after the menus and the toolbar had theirs: Escape selects the caret's block or
// drops the selection; the arrows move it, with Shift extend it.
class BlockSelectionInput : public EditorInputHandler {
public:
    explicit BlockSelectionInput(BlockController& blocks)
        : m_blocks(blocks)
    {
    }
    bool key(EditorKey key) override;

private:
    BlockController& m_blocks;
};

} // namespace tollvane
