#pragma once
#include "window/host/WindowPage.h"

#include <functional>

class QLabel;

namespace tollvane {

class PageRegistry;

// Holds a route's place until its feature registers the real page: the name of where the user navigated to, in the
// middle of the content area.
class PlaceholderPage : public WindowPage {
public:
    // `shownTitle` is asked each time the page comes to the front (the window's current navigation title).
    PlaceholderPage(
        QString id, MainContent::Kind route, QString title, QString icon, std::function<QString()> shownTitle);

    // Home, Ask, action items, graph, Second Brain, help and settings.
    static void registerAll(PageRegistry& registry, const std::function<QString()>& shownTitle);

    QString id() const override { return m_id; }
    QString title() const override { return m_title; }
    QString icon() const override { return m_icon; }
    MainContent::Kind route() const override { return m_route; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;

private:
    QString m_id;
    MainContent::Kind m_route;
    QString m_title;
    QString m_icon;
    std::function<QString()> m_shownTitle;
    QLabel* m_label = nullptr;
};

} // namespace tollvane
