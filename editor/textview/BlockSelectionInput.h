#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class BlockController;
class MarkdownTextView;

// The block selection's keys after the menus and the toolbar had theirs: Escape selects the caret's block or
// drops the selection; the arrows move it, with Shift extend it; Backspace and Delete remove the selected blocks;
// copy, cut and paste take them whole; typing replaces them. Undo and redo drop the selection, and so does a text
// press or drag; a text selection dragged over blocks haloes them.
class BlockSelectionInput : public EditorInputHandler {
public:
    explicit BlockSelectionInput(MarkdownTextView& editor);
    bool key(EditorKey key) override;
    bool typed(const QString& text) override;
    void willUndoOrRedo() override;
    void textDragStarted() override;
    void selectionTaken(TextRange range, bool stillSelecting) override;

private:
    MarkdownTextView& m_editor;
    BlockController& m_blocks;
};

} // namespace tollvane
