#pragma once
#include <QString>

class QWidget;

namespace tollvane {

// A layer the main window lays over all its content (the create dialog, the review). A feature registers it with
// the window's WindowOverlayRegistry; the window makes the widget once, at registration, keeps it the size of the
// window and above everything else. The widget shows and hides itself: hidden, it takes no clicks.
class WindowOverlay {
public:
    virtual ~WindowOverlay() = default;

    virtual QString id() const = 0; // stable, e.g. "actionItemCreate"
    virtual QWidget* createWidget(QWidget* parent) = 0;
};

} // namespace tollvane
