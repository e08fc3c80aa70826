#pragma once
#include "window/host/SidePanelRegistry.h"

#include <QObject>
#include <map>

class QHBoxLayout;
class QWidget;

namespace tollvane {

// The column at the content's right edge where registered side panels sit, side by side in the order registered.
// A panel's widget is made when it registers and kept hidden until the panel shows; the column hides while no
// panel shows. Deletes the widgets it made before the registry's panels go. Main thread.
class SidePanelColumn : public QObject {
    Q_OBJECT
public:
    SidePanelColumn(SidePanelRegistry& registry, QWidget& column, QObject* parent = nullptr);
    ~SidePanelColumn() override;

private:
    void refreshColumn();

    SidePanelRegistry& m_registry;
    QWidget& m_column;
    QHBoxLayout* m_layout = nullptr;
    std::map<const SidePanel*, QWidget*> m_widgets;
};

} // namespace tollvane
