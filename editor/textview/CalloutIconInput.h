#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// A click on a callout's icon opens the menu of callout types.
class CalloutIconInput : public EditorInputHandler {
public:
    explicit CalloutIconInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool clicked(ClickStage stage, const EditorClick& click) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
