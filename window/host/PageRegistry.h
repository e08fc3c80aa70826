#pragma once
#include "window/host/WindowPage.h"

#include <QObject>
#include <memory>
#include <vector>

namespace tollvane {

// The pages the main window can show, one per route. Registering a page for a route that already has one replaces
// it: a feature's real page takes the place of the window's placeholder without the window changing. Main thread.
class PageRegistry : public QObject {
    Q_OBJECT
public:
    explicit PageRegistry(QObject* parent = nullptr);
    ~PageRegistry() override;

    void add(std::unique_ptr<WindowPage> page);
    WindowPage* pageFor(MainContent::Kind route) const;
    WindowPage* page(const QString& id) const;
    std::vector<WindowPage*> pages() const; // in the order registered

signals:
    // The page now answering `route`; the one it replaced (if any) is deleted after this returns.
    void pageReplaced(MainContent::Kind route, WindowPage* replaced);

private:
    std::vector<std::unique_ptr<WindowPage>> m_pages;
};

} // namespace tollvane
