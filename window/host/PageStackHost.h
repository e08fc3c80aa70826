#pragma once
#include "design/ColorScheme.h"
#include "window/host/PageRegistry.h"

#include <QObject>
#include <map>

class QStackedWidget;

namespace tollvane {

// Places the registered pages in the window's page stack: a page's widget is made the first time its route comes
// to the front and belongs to the stack from then on; a page replaced while it shows gives its place to the new
// one. Deletes the widgets it made before the registry's pages go. Main thread.
class PageStackHost : public QObject {
    Q_OBJECT
public:
    PageStackHost(PageRegistry& registry, QStackedWidget& pages, ColorScheme scheme, QObject* parent = nullptr);
    ~PageStackHost() override;

    // Brings the page of `route` to the front; false when no page answers it.
    bool show(MainContent::Kind route);

private:
    PageRegistry& m_registry;
    QStackedWidget& m_pages;
    ColorScheme m_scheme;
    std::map<const WindowPage*, QWidget*> m_widgets;
};

} // namespace tollvane
