#include "window/host/SidePanelRegistry.h"

namespace tollvane {

SidePanelRegistry::SidePanelRegistry(QObject* parent)
    : QObject(parent)
{
}

SidePanelRegistry::~SidePanelRegistry() = default;

void SidePanelRegistry::add(std::unique_ptr<SidePanel> panel)
{
    if (!panel)
        return;
    SidePanel* added = panel.get();
    if (Entry* same = find(panel->id())) {
        std::unique_ptr<SidePanel> old = std::exchange(same->panel, std::move(panel));
        same->shown = false;
        emit panelAdded(added, old.get());
        return;
    }
    m_entries.push_back({std::move(panel), false});
    emit panelAdded(added, nullptr);
}

SidePanel* SidePanelRegistry::panel(const QString& id) const
{
    const Entry* e = find(id);
    return e ? e->panel.get() : nullptr;
}

std::vector<SidePanel*> SidePanelRegistry::panels() const
{
    std::vector<SidePanel*> out;
    for (const Entry& e : m_entries)
        out.push_back(e.panel.get());
    return out;
}

void SidePanelRegistry::setShown(const QString& id, bool shown)
{
    Entry* e = find(id);
    if (!e || e->shown == shown)
        return;
    e->shown = shown;
    emit shownChanged(id, shown);
}

void SidePanelRegistry::toggle(const QString& id)
{
    setShown(id, !isShown(id));
}

bool SidePanelRegistry::isShown(const QString& id) const
{
    const Entry* e = find(id);
    return e && e->shown;
}

SidePanelRegistry::Entry* SidePanelRegistry::find(const QString& id)
{
    for (Entry& e : m_entries)
        if (e.panel->id() == id)
            return &e;
    return nullptr;
}

const SidePanelRegistry::Entry* SidePanelRegistry::find(const QString& id) const
{
    return const_cast<SidePanelRegistry*>(this)->find(id);
}

} // namespace tollvane
