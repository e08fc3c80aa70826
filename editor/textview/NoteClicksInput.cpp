#include "editor/textview/NoteClicksInput.h"

namespace tollvane {

bool NoteClicksInput::clicked(ClickStage stage, const EditorClick& click)
{
    switch (stage) {
    case ClickStage::marker:
        return m_edits.handleCheckboxPointClick(click.characterIndex, click.at);
    case ClickStage::link:
        return m_edits.handleWikilinkClick(click.characterIndex, click.command, click.at)
            || m_edits.handleInlineLinkClick(click.characterIndex, click.at);
    case ClickStage::block:
        return false;
    }
    return false;
}

} // namespace tollvane
