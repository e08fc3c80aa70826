#pragma once
#include "design/ColorScheme.h"
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "window/home/HomeTodayModel.h"
#include "window/host/WindowPage.h"
#include "window/sidebar/ContributionGraph.h"

#include <QPointer>
#include <QTimer>
#include <memory>

namespace tollvane {

class HomeCalendarLoad;
class HomeTodayView;
class NotesBrowserView;

// The window's Home page: the cleanup-health banner on top of the Today view. It builds the Today model from the
// window's vault model through its memo, redraws once a minute and at every change of the notes or tasks, loads
// today's calendar events each time it comes to the front, and carries out every action the view sends.
// "Open Settings" on the banner opens the settings inside the window, remembering Home to come back to.
class HomeWindowPage : public WindowPage {
public:
    HomeWindowPage(NotesBrowserView& window, ColorScheme scheme);
    ~HomeWindowPage() override;

    QString id() const override { return QStringLiteral("home"); }
    QString title() const override;
    QString icon() const override { return QStringLiteral("house"); }
    MainContent::Kind route() const override { return MainContent::Kind::dashboard; }
    QWidget* createWidget(QWidget* parent) override;
    void willShow() override;
    bool keepsOwnPalette() const override { return true; }

private:
    void refresh();
    void loadCalendar();
    void applyCalendar(const std::optional<QList<CalendarEventSnapshot>>& events, std::optional<CalendarHint> hint);

    NotesBrowserView& m_window;
    ColorScheme m_scheme;
    QPointer<HomeTodayView> m_view;
    QPointer<HomeCalendarLoad> m_load;
    QPointer<QTimer> m_minute;
    HomeTodayModelCache m_memo;
    ContributionGraphCache m_graph;
    std::optional<QList<CalendarEventSnapshot>> m_events;
    std::optional<CalendarHint> m_hint;
};

} // namespace tollvane
