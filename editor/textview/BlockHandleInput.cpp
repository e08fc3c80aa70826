#include "editor/textview/BlockHandleInput.h"

#include "editor/textview/EditorBlockChrome.h"

#include <QKeyEvent>

namespace tollvane {

bool BlockHandleInput::shortcut(const EditorShortcut& chord)
{
    return chord.commandAlone() && chord.key == Qt::Key_Slash && m_chrome.handleMenuShortcut();
}

bool BlockHandleInput::clicked(ClickStage stage, const EditorClick& click)
{
    return stage == ClickStage::block && m_chrome.handleBlockSelectionClick(click.at, click.shift, click.command);
}

bool BlockHandleInput::pointerDragged(QPointF at)
{
    if (!m_chrome.marqueeInProgress())
        return false;
    m_chrome.updateMarquee(at);
    return true;
}

bool BlockHandleInput::pointerReleased(QPointF at)
{
    if (!m_chrome.marqueeInProgress())
        return false;
    m_chrome.updateMarquee(at);
    m_chrome.endMarquee();
    return true;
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
