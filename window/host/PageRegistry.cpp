#include "window/host/PageRegistry.h"

#include <algorithm>

namespace tollvane {

PageRegistry::PageRegistry(QObject* parent)
    : QObject(parent)
{
}

PageRegistry::~PageRegistry() = default;

void PageRegistry::add(std::unique_ptr<WindowPage> page)
{
    if (!page)
        return;
    const MainContent::Kind route = page->route();
    const auto same
        = std::find_if(m_pages.begin(), m_pages.end(), [route](const auto& p) { return p->route() == route; });
    if (same == m_pages.end()) {
        m_pages.push_back(std::move(page));
        emit pageReplaced(route, nullptr);
        return;
    }
    // The old page stays alive through the signal, so the window can drop the widget it made for it.
    std::unique_ptr<WindowPage> old = std::exchange(*same, std::move(page));
    emit pageReplaced(route, old.get());
}

WindowPage* PageRegistry::pageFor(MainContent::Kind route) const
{
    for (const auto& p : m_pages)
        if (p->route() == route)
            return p.get();
    return nullptr;
}

WindowPage* PageRegistry::page(const QString& id) const
{
    for (const auto& p : m_pages)
        if (p->id() == id)
            return p.get();
    return nullptr;
}

std::vector<WindowPage*> PageRegistry::pages() const
{
    std::vector<WindowPage*> out;
    for (const auto& p : m_pages)
        out.push_back(p.get());
    return out;
}

} // namespace tollvane
