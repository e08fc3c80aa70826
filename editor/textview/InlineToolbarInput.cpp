#include "editor/textview/InlineToolbarInput.h"

#include "editor/inline/views/InlineToolbarController.h"
#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

bool InlineToolbarInput::key(EditorKey key)
{
    return key == EditorKey::escape && m_editor.inlineToolbar().handleEscape();
}

void InlineToolbarInput::pointerDown(QPointF)
{
    m_editor.inlineToolbar().dismissInlineToolbarIfVisible();
}

void InlineToolbarInput::textSelectionDragging(bool dragging)
{
    m_editor.inlineToolbar().handleTextSelectionDragStateChanged(dragging);
}

bool InlineToolbarInput::shortcut(const EditorShortcut& chord)
{
    if (chord.command && !chord.option && !chord.control) {
        using Marker = InlineFormat::MarkerType;
        std::optional<Marker> format;
        if (!chord.shift && chord.lower == u'b')
            format = Marker::bold;
        else if (!chord.shift && chord.lower == u'i')
            format = Marker::italic;
        else if (!chord.shift && chord.lower == u'e')
            format = Marker::code;
        else if (chord.shift && chord.lower == u's')
            format = Marker::strikethrough;
        else if (chord.shift && chord.lower == u'h')
            format = Marker::highlight;
        if (format && m_editor.inlineToolbar().applyInlineFormat(*format))
            return true;
    }
    return chord.commandAlone() && chord.lower == u'k' && m_editor.presentLinkPanel();
}

} // namespace tollvane
