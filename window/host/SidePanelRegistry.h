#pragma once
#include "window/host/SidePanel.h"

#include <QObject>
#include <memory>
#include <vector>

namespace tollvane {

// The side panels registered with the main window and which of them show. A panel registered under an id already
// taken replaces the old one (hidden). Several panels may show at once, side by side in the order registered.
// Main thread.
class SidePanelRegistry : public QObject {
    Q_OBJECT
public:
    explicit SidePanelRegistry(QObject* parent = nullptr);
    ~SidePanelRegistry() override;

    void add(std::unique_ptr<SidePanel> panel);
    SidePanel* panel(const QString& id) const;
    std::vector<SidePanel*> panels() const;

    void setShown(const QString& id, bool shown); // an unknown id is ignored
    void toggle(const QString& id);
    bool isShown(const QString& id) const;

signals:
    // `replaced` (or null) is deleted after this returns.
    void panelAdded(SidePanel* panel, SidePanel* replaced);
    void shownChanged(const QString& id, bool shown);

private:
    struct Entry {
        std::unique_ptr<SidePanel> panel;
        bool shown = false;
    };
    Entry* find(const QString& id);
    const Entry* find(const QString& id) const;
    std::vector<Entry> m_entries;
};

} // namespace tollvane
