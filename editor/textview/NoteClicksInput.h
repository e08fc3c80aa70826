#pragma once
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

// Clicks the edit protocol answers: a task's checkbox ticks (before the view's fold steps), a wikilink opens its
// note and an inline link its address (after them).
class NoteClicksInput : public EditorInputHandler {
public:
    explicit NoteClicksInput(MarkdownTextView::Coordinator& edits)
        : m_edits(edits)
    {
    }
    bool clicked(ClickStage stage, const EditorClick& click) override;

private:
    MarkdownTextView::Coordinator& m_edits;
};

} // namespace tollvane
