#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// The inline toolbar's chords: Ctrl+B, Ctrl+I, Ctrl+E, Ctrl+Shift+S and Ctrl+Shift+H wrap the selection in their
// marker; Ctrl+K opens the link panel.
class InlineFormatInput : public EditorInputHandler {
public:
    explicit InlineFormatInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool shortcut(const EditorShortcut& chord) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
