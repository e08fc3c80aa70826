#pragma once
#include "window/mainmodel/WindowRouting.h"

#include <QString>

class QWidget;

namespace tollvane {

// A page of the main window's content area. A feature adds its page by registering one with the window's
// PageRegistry; the window shows it whenever the content decided for the window is the page's route. The widget is
// made once, the first time the page comes to the front, and belongs to the window from then on.
class WindowPage {
public:
    virtual ~WindowPage() = default;

    virtual QString id() const = 0; // stable, e.g. "graph"
    virtual QString title() const = 0; // the page's name as the user reads it
    virtual QString icon() const = 0; // a chrome symbol name
    virtual MainContent::Kind route() const = 0; // the content it answers
    virtual QWidget* createWidget(QWidget* parent) = 0;
    // Each time the page comes to the front, after its widget exists.
    virtual void willShow() { }
    // A page that sets its own colours keeps them; others get the appearance's palette for their plain widgets.
    virtual bool keepsOwnPalette() const { return false; }
};

} // namespace tollvane
