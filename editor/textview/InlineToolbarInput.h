#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// The inline toolbar's keys: Ctrl+B, Ctrl+I, Ctrl+E, Ctrl+Shift+S and Ctrl+Shift+H wrap the selection in their
// marker; Ctrl+K opens the link panel; Escape hides the toolbar, so does a press; it waits while a text
// selection is dragged.
class InlineToolbarInput : public EditorInputHandler {
public:
    explicit InlineToolbarInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool key(EditorKey key) override;
    bool shortcut(const EditorShortcut& chord) override;
    void pointerDown(QPointF at) override;
    void textSelectionDragging(bool dragging) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
