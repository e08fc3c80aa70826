#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

#include <QPointer>

namespace tollvane {

class HelpPageView;
class NotesBrowserView;

// The main window's Help page: feedback and problem reports open Settings on its support pane, the quick links
// lead to the Action Items and Phone Notes pages, and the global rows show the hot keys that are live now.
class HelpWindowPage : public WindowPage {
public:
    HelpWindowPage(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("help"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("questionmark.circle"); }
    MainContent::Kind route() const override { return MainContent::Kind::help; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;
    bool keepsOwnPalette() const override { return true; }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
    QPointer<HelpPageView> m_view;
};

} // namespace tollvane
