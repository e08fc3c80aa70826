#include "editor/textview/CalloutIconInput.h"

#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

bool CalloutIconInput::clicked(ClickStage stage, const EditorClick& click)
{
    return stage == ClickStage::marker && m_editor.handleCalloutIconClick(click.at);
}

} // namespace tollvane
