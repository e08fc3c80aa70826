#pragma once
#include "settings/SettingsRoute.h"

#include <QString>

class QWidget;

namespace tollvane {

// One pane of the settings page: its entry in the rail (section, title, icon) and the widget shown when that entry
// is selected. A feature adds its pane by registering one with the window's SettingsPaneRegistry; the settings page
// builds its rail and its panes from the registry. The widget is made the first time the pane shows.
class SettingsPane {
public:
    virtual ~SettingsPane() = default;

    virtual QString id() const = 0; // stable, e.g. "dictation"
    virtual SettingsSection section() const = 0; // where the entry sits in the rail
    virtual QString railTitle() const = 0;
    virtual QString railIcon() const = 0; // a chrome symbol name
    virtual QWidget* createWidget(QWidget* parent) = 0;
};

} // namespace tollvane
