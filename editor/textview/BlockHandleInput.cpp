#include "editor/textview/BlockHandleInput.h"

#include "editor/textview/EditorBlockChrome.h"

#include <QKeyEvent>

namespace tollvane {

bool BlockHandleInput::shortcut(const EditorShortcut& chord)
{
    return chord.commandAlone() && chord.key == Qt::Key_Slash && m_chrome.handleMenuShortcut();
}

void BlockHandleInput::hovered(QPointF at)
{
    m_chrome.handleMouseMoved(at);
}

void BlockHandleInput::pointerExited()
{
    m_chrome.handleMouseExited();
}

} // namespace tollvane
