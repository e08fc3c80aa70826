#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class BlockController;

// The block selection's keys after the menus and the toolbar had theirs: Escape selects the caret's block or
// drops the selection; the arrows move it, with Shift extend it; Backspace and Delete remove the selected blocks;
// copy, cut and paste take them whole; typing replaces them. Undo and redo drop the selection.
class BlockSelectionInput : public EditorInputHandler {
public:
    explicit BlockSelectionInput(BlockController& blocks)
        : m_blocks(blocks)
    {
    }
    bool key(EditorKey key) override;
    bool typed(const QString& text) override;
    void willUndoOrRedo() override;

private:
    BlockController& m_blocks;
};

} // namespace tollvane
