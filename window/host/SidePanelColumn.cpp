#include "window/host/SidePanelColumn.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tollvane {

SidePanelColumn::SidePanelColumn(SidePanelRegistry& registry, QWidget& column, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_column(column)
{
    m_column.hide();
    m_layout = new QHBoxLayout(&m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_registry, &SidePanelRegistry::panelAdded, this, [this](SidePanel* panel, SidePanel* replaced) {
        int at = m_layout->count();
        if (const auto it = m_widgets.find(replaced); replaced && it != m_widgets.end()) {
            at = m_layout->indexOf(it->second);
            delete it->second;
            m_widgets.erase(it);
        }
        QWidget* widget = panel->createWidget(&m_column);
        widget->setFixedWidth(panel->preferredWidth());
        widget->hide();
        m_layout->insertWidget(at, widget);
        m_widgets.emplace(panel, widget);
        refreshColumn();
    });
    connect(&m_registry, &SidePanelRegistry::shownChanged, this, [this](const QString& id, bool shown) {
        if (SidePanel* panel = m_registry.panel(id))
            if (const auto it = m_widgets.find(panel); it != m_widgets.end())
                it->second->setVisible(shown);
        refreshColumn();
    });
}

SidePanelColumn::~SidePanelColumn()
{
    for (const auto& [panel, widget] : m_widgets)
        delete widget;
}

void SidePanelColumn::refreshColumn()
{
    bool any = false;
    for (const auto& [panel, widget] : m_widgets)
        any = any || m_registry.isShown(panel->id());
    m_column.setVisible(any);
}

} // namespace tollvane
