#include "window/host/PageStackHost.h"

#include "design/QuietPal.h"

#include <QStackedWidget>

namespace tollvane {

PageStackHost::PageStackHost(PageRegistry& registry, QStackedWidget& pages, ColorScheme scheme, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_pages(pages)
    , m_scheme(scheme)
{
    // A page replaced by a feature's own takes its widget along; if it was in front, the new one shows.
    connect(&m_registry, &PageRegistry::pageReplaced, this, [this](MainContent::Kind route, WindowPage* replaced) {
        if (const auto it = m_widgets.find(replaced); replaced && it != m_widgets.end()) {
            const bool wasCurrent = m_pages.currentWidget() == it->second;
            delete it->second;
            m_widgets.erase(it);
            if (wasCurrent)
                show(route);
        }
    });
}

PageStackHost::~PageStackHost()
{
    for (const auto& [page, widget] : m_widgets)
        delete widget;
}

bool PageStackHost::show(MainContent::Kind route)
{
    WindowPage* page = m_registry.pageFor(route);
    if (!page)
        return false;
    auto it = m_widgets.find(page);
    if (it == m_widgets.end()) {
        QWidget* widget = page->createWidget(&m_pages);
        // A page's labels and fields without colours of their own read in the appearance; its face stays.
        if (!page->keepsOwnPalette()) {
            QPalette palette = quietWidgetPalette(m_scheme);
            palette.setColor(QPalette::Window, widget->palette().color(QPalette::Window));
            widget->setPalette(palette);
        }
        m_pages.addWidget(widget);
        it = m_widgets.emplace(page, widget).first;
    }
    page->willShow();
    m_pages.setCurrentWidget(it->second);
    return true;
}

} // namespace tollvane
