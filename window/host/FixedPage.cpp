#include "window/host/FixedPage.h"

namespace tollvane {

FixedPage::FixedPage(
    QString id, QString title, QString icon, MainContent::Kind route, QWidget* widget, std::function<void()> willShow)
    : m_id(std::move(id))
    , m_title(std::move(title))
    , m_icon(std::move(icon))
    , m_route(route)
    , m_widget(widget)
    , m_willShow(std::move(willShow))
{
    // Out of sight until the page stack places it.
    widget->hide();
}

QWidget* FixedPage::createWidget(QWidget* parent)
{
    if (m_widget->parentWidget() != parent)
        m_widget->setParent(parent);
    return m_widget;
}

void FixedPage::willShow()
{
    if (m_willShow)
        m_willShow();
}

} // namespace tollvane
