#pragma once
#include "editor/textview/EditorInputHandler.h"

namespace tollvane {

class MarkdownTextView;

// The tables' pointer: hover shows their chrome; a press on a column or row border begins a resize drag (column
// first), which takes the drag and the release; Escape cancels a column resize, a row resize or a row or column
// reorder in flight.
class TableChromeInput : public EditorInputHandler {
public:
    explicit TableChromeInput(MarkdownTextView& editor)
        : m_editor(editor)
    {
    }
    bool key(EditorKey key) override;
    void hovered(QPointF at) override;
    bool pointerPressed(QPointF at) override;
    bool pointerDragged(QPointF at) override;
    bool pointerReleased(QPointF at) override;

private:
    MarkdownTextView& m_editor;
};

} // namespace tollvane
