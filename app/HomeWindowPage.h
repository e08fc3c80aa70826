#pragma once
#include "design/ColorScheme.h"
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "window/home/HomeTodayModel.h"
#include "window/host/WindowPage.h"
#include "window/sidebar/ContributionGraph.h"

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>

namespace tollvane {

class HomeCalendarLoad;
class SerialQueue;
class HomeTodayView;
class NotesBrowserView;

// The window's Home page: the cleanup-health banner on top of the Today view. It builds the Today model from the
// window's vault model through its memo, redraws once a minute and at every change of the notes or tasks, loads
// today's calendar events each time it comes to the front, and carries out every action the view sends.
// "Open Settings" on the banner opens the settings inside the window, remembering Home to come back to. The model and
// the contribution graph walk every note, so they are made on a queue of the page's own and shown when the newest
// one is ready.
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
    std::optional<QList<CalendarEventSnapshot>> m_events;
    std::optional<CalendarHint> m_hint;
    // Touched only on m_queue.
    struct Caches {
        HomeTodayModelCache memo;
        ContributionGraphCache graph;
    };
    std::shared_ptr<Caches> m_caches = std::make_shared<Caches>();
    std::shared_ptr<std::atomic<qint64>> m_refreshTicket = std::make_shared<std::atomic<qint64>>(0);
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tollvane
