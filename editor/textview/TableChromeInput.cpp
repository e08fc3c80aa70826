#include "editor/textview/TableChromeInput.h"

#include "editor/tables/views/TableChromeController.h"
#include "editor/textview/MarkdownTextView.h"

namespace tollvane {

bool TableChromeInput::key(EditorKey key)
{
    TableChromeController& chrome = m_editor.tableChrome();
    return key == EditorKey::escape
        && (chrome.cancelColumnResizeIfActive() || chrome.cancelRowResizeIfActive() || chrome.cancelReorderDrag());
}

void TableChromeInput::hovered(QPointF at)
{
    TableChromeController& chrome = m_editor.tableChrome();
    chrome.setGeometries(m_editor.tableGeometries());
    chrome.handleHoverMouseMoved(at);
}

bool TableChromeInput::pointerPressed(QPointF at)
{
    TableChromeController& chrome = m_editor.tableChrome();
    chrome.setGeometries(m_editor.tableGeometries());
    return chrome.beginColumnResize(at) || chrome.beginRowResize(at);
}

bool TableChromeInput::pointerDragged(QPointF at)
{
    TableChromeController& chrome = m_editor.tableChrome();
    return chrome.updateColumnResize(at) || chrome.updateRowResize(at);
}

bool TableChromeInput::pointerReleased(QPointF)
{
    TableChromeController& chrome = m_editor.tableChrome();
    return chrome.endColumnResize() || chrome.endRowResize();
}

} // namespace tollvane
