#include "editor/textview/EditorBlockChrome.h"

#include "editor/blocks/views/BlockChromeViews.h"
#include "editor/inline/views/MenuScroll.h"
#include "editor/textview/DropAwareTextView.h"

#include <QScrollArea>

namespace tollvane {

QWidget* EditorBlockChrome::menuFrameWidget() const
{
    if (m_menuScroll)
        return m_menuScroll;
    return m_menuView;
}

void EditorBlockChrome::applyMenuFrame(const QRectF& viewFrame)
{
    const QRect frame = QRectF(m_view.widgetPoint(viewFrame.topLeft()), viewFrame.size()).toRect();
    if (m_menu && m_menu->maxHeight) {
        if (!m_menuScroll)
            m_menuScroll = MenuScroll::wrap(m_menuView, *m_menu->maxHeight, m_view.viewport());
        m_menuScroll->setFixedHeight(frame.height());
        m_menuScroll->setGeometry(frame);
        return;
    }
    if (m_menuScroll) {
        // The room grew back: the rows leave the scroll area.
        QScrollArea* area = m_menuScroll;
        m_menuScroll = nullptr;
        area->takeWidget();
        m_menuView->setParent(m_view.viewport());
        area->deleteLater();
    }
    m_menuView->setGeometry(frame);
}

void EditorBlockChrome::revealMenuHighlight()
{
    if (!m_menu || !m_menuScroll || !m_menuView)
        return;
    MenuScroll::reveal(*m_menuScroll, m_menuView->rowRect(m_menu->highlighted));
}

} // namespace tollvane
