#pragma once
#include "design/ColorScheme.h"
#include "window/host/WindowPage.h"

#include <QPointer>

namespace tollvane {

class ActionItemsPageState;
class ActionItemsPageView;
class NotesBrowserView;

// The window's Action Items page, where the sidebar's Action Items and Reminders lead: the page over the window's
// task model, its check-offs and bulk check-off through the window's vault model, its quick add into the window's
// create flow. Each time the page comes to the front it starts afresh but for the stored display options.
class ActionItemsWindowPage : public WindowPage {
public:
    ActionItemsWindowPage(NotesBrowserView& window, ColorScheme scheme);

    QString id() const override { return QStringLiteral("actionItems"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("checklist"); }
    MainContent::Kind route() const override { return MainContent::Kind::actionItems; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;
    bool keepsOwnPalette() const override { return true; }

private:
    NotesBrowserView& m_window;
    ColorScheme m_scheme;
    QPointer<ActionItemsPageView> m_view;
    QPointer<ActionItemsPageState> m_state;
};

} // namespace tollvane
