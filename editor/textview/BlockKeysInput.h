#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// The block layer's chords: Ctrl+Alt+0…8 convert the caret's or the selected lines, Ctrl+A selects the caret's
// block (then every block), Ctrl+Shift+Up/Down move the selected blocks, Ctrl+D duplicates them. A paste of
// blocks copied from the editor goes in above the caret's block.
class BlockKeysInput : public EditorInputHandler {
public:
    explicit BlockKeysInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool shortcut(const EditorShortcut& chord) override;
    bool pasteCopiedBlocks() override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
