#pragma once
#include "editor/textview/EditProtocol.h"
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

// What the edit protocol answers: a click on a task's checkbox ticks it (before the view's fold steps), a
// wikilink opens its note and an inline link its address (after them); Ctrl+Return ticks the caret line's task;
// a pasted image is stored in the vault and embedded.
class NoteClicksInput : public EditorInputHandler {
public:
    explicit NoteClicksInput(EditProtocol& edits)
        : m_edits(edits)
    {
    }
    bool clicked(ClickStage stage, const EditorClick& click) override;
    bool taskToggleRequested(int lineStart) override { return m_edits.handleCheckboxClick(lineStart); }
    bool imagePasted(const QByteArray& png, int caret) override { return m_edits.handleImageDataPaste(png, caret); }

private:
    EditProtocol& m_edits;
};

} // namespace tollvane
