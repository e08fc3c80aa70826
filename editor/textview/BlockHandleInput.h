#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class EditorBlockChrome;

// The block handle beside the hovered block: it follows the pointer, hides when the pointer leaves, and Ctrl+/
// opens its menu for the caret's block. A click beside the blocks selects them or begins a marquee, which takes
// the drag and the release.
class BlockHandleInput : public EditorInputHandler {
public:
    explicit BlockHandleInput(EditorBlockChrome& chrome)
        : m_chrome(chrome)
    {
    }
    bool shortcut(const EditorShortcut& chord) override;
    bool clicked(ClickStage stage, const EditorClick& click) override;
    bool pointerDragged(QPointF at) override;
    bool pointerReleased(QPointF at) override;
    void hovered(QPointF at) override;
    void pointerExited() override;

private:
    EditorBlockChrome& m_chrome;
};

} // namespace tollvane
