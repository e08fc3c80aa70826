#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

namespace tollvane {

class NotesBrowserView;

// The settings page as the window's page for its settings route: the page built from the window's settings-pane
// registry, whose "Back to app" leaves settings for the place they were opened from.
class SettingsWindowPage : public WindowPage {
public:
    SettingsWindowPage(NotesBrowserView& window, ColorScheme scheme);

    // The page and the panes that exist today.
    static void registerAll(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("settings"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("gearshape"); }
    MainContent::Kind route() const override { return MainContent::Kind::settings; }
    QWidget* createWidget(QWidget* parent) override;

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
};

} // namespace tollvane
