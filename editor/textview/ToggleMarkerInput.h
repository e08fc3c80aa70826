#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// ">>>" and a typed space at the start of a line turn the line into a toggle titled with the rest of the line.
class ToggleMarkerInput : public EditorInputHandler {
public:
    explicit ToggleMarkerInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool typedPastGuards(const QString& typed) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
