#pragma once
#include <QString>

class QWidget;

namespace tollvane {

// A panel the main window places at the right edge of its content, beside whatever page shows (the meeting
// transcript, the copilot). A feature registers it with the window's SidePanelRegistry and shows or hides it there;
// the window makes the widget once, when the panel is registered, and keeps it hidden until it is shown.
class SidePanel {
public:
    virtual ~SidePanel() = default;

    virtual QString id() const = 0; // stable, e.g. "copilot"
    virtual QString title() const = 0;
    virtual int preferredWidth() const { return 320; }
    virtual QWidget* createWidget(QWidget* parent) = 0;
};

} // namespace tollvane
