#pragma once
#include "settings/SettingsPane.h"

#include <QObject>
#include <memory>
#include <vector>

namespace tollvane {

// The settings panes, one per rail section; a pane registered for a section that has one replaces it. Main thread.
class SettingsPaneRegistry : public QObject {
    Q_OBJECT
public:
    explicit SettingsPaneRegistry(QObject* parent = nullptr);
    ~SettingsPaneRegistry() override;

    void add(std::unique_ptr<SettingsPane> pane);
    SettingsPane* paneFor(SettingsSection section) const;
    // The registered panes of the rail's visible sections, in rail order.
    std::vector<SettingsPane*> railPanes(bool secondBrainEnabled) const;

signals:
    // `replaced` (or null) is deleted after this returns.
    void paneAdded(SettingsPane* pane, SettingsPane* replaced);

private:
    std::vector<std::unique_ptr<SettingsPane>> m_panes;
};

} // namespace tollvane
