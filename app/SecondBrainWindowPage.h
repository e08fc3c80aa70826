#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

#include <QPointer>

namespace tollvane {

class NotesBrowserView;
class SecondBrainPageView;

// The window's Second Brain page, where the sidebar's Second Brain leads: set-up, then the dashboard over the
// window's vault model, the process's compile service and receipts, and the graph index for the wiki's card.
class SecondBrainWindowPage : public WindowPage {
public:
    SecondBrainWindowPage(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("secondBrain"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("brain"); }
    MainContent::Kind route() const override { return MainContent::Kind::secondBrain; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;
    bool keepsOwnPalette() const override { return true; }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
    QPointer<SecondBrainPageView> m_view;
};

} // namespace tollvane
