#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

namespace tollvane {

class NotesBrowserView;

// The main window's graph page: the vault graph of the graph index, whose note nodes open in the window.
class GraphWindowPage : public WindowPage {
public:
    GraphWindowPage(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("graph"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("point.3.connected.trianglepath.dotted"); }
    MainContent::Kind route() const override { return MainContent::Kind::graph; }
    QWidget* createWidget(QWidget* parent) override;
    bool keepsOwnPalette() const override { return true; }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
};

} // namespace tollvane
