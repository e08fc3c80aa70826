#include "settings/SettingsPaneRegistry.h"

#include <algorithm>

namespace tollvane {

SettingsPaneRegistry::SettingsPaneRegistry(QObject* parent)
    : QObject(parent)
{
}

SettingsPaneRegistry::~SettingsPaneRegistry() = default;

void SettingsPaneRegistry::add(std::unique_ptr<SettingsPane> pane)
{
    if (!pane)
        return;
    SettingsPane* added = pane.get();
    const SettingsSection section = pane->section();
    const auto same
        = std::find_if(m_panes.begin(), m_panes.end(), [section](const auto& p) { return p->section() == section; });
    if (same == m_panes.end()) {
        m_panes.push_back(std::move(pane));
        emit paneAdded(added, nullptr);
        return;
    }
    std::unique_ptr<SettingsPane> old = std::exchange(*same, std::move(pane));
    emit paneAdded(added, old.get());
}

SettingsPane* SettingsPaneRegistry::paneFor(SettingsSection section) const
{
    for (const auto& p : m_panes)
        if (p->section() == section)
            return p.get();
    return nullptr;
}

std::vector<SettingsPane*> SettingsPaneRegistry::railPanes(bool secondBrainEnabled) const
{
    std::vector<SettingsPane*> out;
    for (SettingsSection section : SettingsRail::visibleSections(secondBrainEnabled))
        if (SettingsPane* pane = paneFor(section))
            out.push_back(pane);
    return out;
}

} // namespace tollvane
