#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class BlockController;

// The block layer's keys that come before the typing menus: Escape cancels a block drag in flight, Tab and
// Back-Tab indent or outdent the selected blocks.
class BlockLayerInput : public EditorInputHandler {
public:
    explicit BlockLayerInput(BlockController& blocks)
        : m_blocks(blocks)
    {
    }
    bool key(EditorKey key) override;

private:
    BlockController& m_blocks;
};

} // namespace tollvane
