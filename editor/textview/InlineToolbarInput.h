#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// The inline toolbar's keys: Ctrl+B, Ctrl+I, Ctrl+E, Ctrl+Shift+S and Ctrl+Shift+H wrap the selection in their
// marker; Ctrl+K opens the link panel; Escape hides the toolbar.
class InlineToolbarInput : public EditorInputHandler {
public:
    explicit InlineToolbarInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool key(EditorKey key) override;
    bool shortcut(const EditorShortcut& chord) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
