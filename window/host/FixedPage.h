#pragma once
#include "window/host/WindowPage.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tollvane {

// A page whose widget the window builds with the window (the empty states, the notes list, the note page, the
// composer, the tag and phone pages): registered and placed like any other page, so a feature may still replace
// it, and drawn in the colours it sets itself. `willShow` runs each time it comes to the front.
class FixedPage : public WindowPage {
public:
    FixedPage(QString id, QString title, QString icon, MainContent::Kind route, QWidget* widget,
        std::function<void()> willShow = {});

    QString id() const override { return m_id; }
    QString title() const override { return m_title; }
    QString icon() const override { return m_icon; }
    MainContent::Kind route() const override { return m_route; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;
    bool keepsOwnPalette() const override { return true; }

private:
    QString m_id;
    QString m_title;
    QString m_icon;
    MainContent::Kind m_route;
    QPointer<QWidget> m_widget;
    std::function<void()> m_willShow;
};

} // namespace tollvane
