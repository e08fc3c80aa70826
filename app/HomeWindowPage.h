#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

namespace tollvane {

class NotesBrowserView;

// The window's page for Home as far as it is built: the cleanup-health banner at its top, over a sentence saying
// where the notes are.
// "Open Settings" on the banner opens the settings inside the window, remembering Home to come back to.
class HomeWindowPage : public WindowPage {
public:
    HomeWindowPage(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("home"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("house"); }
    MainContent::Kind route() const override { return MainContent::Kind::dashboard; }
    QWidget* createWidget(QWidget* parent) override;

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
};

} // namespace tollvane
