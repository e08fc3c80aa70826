#include "app/HomeWindowPage.h"

#include "cleanup/CleanupHealthModel.h"
#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "meetings/calendar/CalendarProbe.h"
#include "meetings/calendar/HomeCalendarLoad.h"
#include "meetings/session/MeetingController.h"
#include "services/Prefs.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/ActionItemReview.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/home/views/CleanupHealthBanner.h"
#include "window/home/views/HomeTodayView.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/palette/PalettePresentation.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tollvane {

HomeWindowPage::HomeWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

HomeWindowPage::~HomeWindowPage()
{
    if (m_queue)
        m_queue->drain();
}

QString HomeWindowPage::title() const
{
    return L10n::string(QStringLiteral("library.nav.home"), QStringLiteral("Library"), QStringLiteral("Home"));
}

QWidget* HomeWindowPage::createWidget(QWidget* parent)
{
    VaultBrowserModel& lib = m_window.lib();
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pageSlot"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* banner = new CleanupHealthBanner(CleanupHealthModel::shared(), m_scheme, page);
    QObject::connect(banner, &CleanupHealthBanner::openSettingsRequested, &m_window,
        [window = QPointer<NotesBrowserView>(&m_window)] {
            if (window)
                window->openSettingsInWindow(SettingsRoute::EntryPoint::homeCleanupBanner);
        });
    auto* bannerRow = new QVBoxLayout;
    bannerRow->setContentsMargins(16, 12, 16, 0);
    bannerRow->addWidget(banner);
    column->addLayout(bannerRow);

    QPointer<NotesBrowserView> window(&m_window);
    auto go = [window](WindowNav::Case kind) {
        if (window)
            window->navigate(WindowNav::Nav::of(kind));
    };
    HomeTodayView::Actions actions;
    actions.onToggleTask = [&lib](const SourcedTask& task) { lib.completeTask(task); };
    actions.onUntoggleTask = [&lib](const SourcedTask& task) { lib.uncompleteTask(task); };
    // A row done earlier was ticked here this session, or ticked in its file (the vault's done list).
    actions.onUndoDone = [&lib](const QString& id) {
        for (const QList<SourcedTask>* list : {&lib.completedTasks(), &lib.doneTasks()})
            for (const SourcedTask& task : *list)
                if (task.id == id) {
                    lib.uncompleteTask(task);
                    return;
                }
    };
    actions.onBulkDone = [&lib](const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion) {
        lib.completeTasksInBulk(tasks, std::move(completion));
    };
    const auto openFromHome = [window](const QString& path) {
        if (!window)
            return;
        if (Analytics::shared().isConfigured())
            Analytics::shared().capture(AnalyticsEvent::noteOpened(QStringLiteral("home_card")));
        window->openNote(path, false);
    };
    actions.onOpenTask = [openFromHome](const SourcedTask& task) { openFromHome(task.sourcePath); };
    actions.onOpenNote = openFromHome;
    actions.onOpenActionItems = [go] { go(WindowNav::Case::actionItems); };
    actions.onOpenAllNotes = [go] { go(WindowNav::Case::all); };
    actions.onNewActionItem = [&lib] { lib.actionCreate().openDialog(); };
    actions.onReview = [this] { m_window.onHomeReview(); };
    // The capture finds its calendar event itself when it starts.
    actions.onRecordMeeting = [] {
        MeetingController* meetings = MeetingController::shared();
        if (meetings && meetings->state() == MeetingState::idle)
            meetings->toggle(ConsentSurface::menu);
    };
    PalettePresentation& palette = m_window.palette();
    ActionItemCreateModel& create = lib.actionCreate();
    ActionItemReviewModel& review = lib.actionReview();
    actions.paletteOpen = [&palette, &create, &review] {
        return palette.isOpen() || create.presence().isOpen() || review.presence().isOpen();
    };
    auto* view = new HomeTodayView(std::move(actions), m_scheme, page);
    column->addWidget(view, 1);
    m_view = view;
    QObject::connect(&palette, &PalettePresentation::isOpenChanged, view, &HomeTodayView::updateShortcuts);
    QObject::connect(&create.presence(), &TaskOverlayPresence::isOpenChanged, view, &HomeTodayView::updateShortcuts);
    QObject::connect(&review.presence(), &TaskOverlayPresence::isOpenChanged, view, &HomeTodayView::updateShortcuts);
    // Hidden, the page does nothing: it is brought up to date when it shows again.
    const auto refreshIfShown = [this] {
        if (m_view && m_view->isVisible())
            refresh();
    };
    QObject::connect(&lib, &VaultBrowserModel::docsChanged, view, refreshIfShown);
    QObject::connect(&lib, &VaultBrowserModel::tasksChanged, view, refreshIfShown);
    QObject::connect(&lib, &VaultBrowserModel::wordsDictatedChanged, view, refreshIfShown);
    QObject::connect(&lib, &VaultBrowserModel::scanCompleted, view, refreshIfShown);

    // The calendar may have changed while the application was in the background.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, view, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_view && m_view->isVisible())
            loadCalendar();
    });
    auto* minute = new QTimer(view);
    minute->setInterval(60'000);
    // Hidden too: a refresh walks every note, seconds a minute at a million notes that nobody sees.
    QObject::connect(minute, &QTimer::timeout, view, refreshIfShown);
    minute->start();
    m_minute = minute;
    // Events added or moved in the calendar reach the page within five minutes while it shows.
    auto* calendar = new QTimer(view);
    calendar->setInterval(300'000);
    QObject::connect(calendar, &QTimer::timeout, view, [this] {
        if (m_view && m_view->isVisible())
            loadCalendar();
    });
    calendar->start();
    m_load = new HomeCalendarLoad(view);
    refresh();
    return page;
}

void HomeWindowPage::willShow()
{
    loadCalendar();
    refresh();
}

void HomeWindowPage::loadCalendar()
{
    if (!m_load)
        return;
    const bool on = Prefs::calendarConnectionEnabled();
    const HomeCalendarOutcome now
        = HomeCalendarLoad::immediate(on, CalendarProbe::statusCache().value(), m_events);
    applyCalendar(now.events, now.hint);
    QPointer<HomeTodayView> view = m_view;
    m_load->start(
        on, CalendarProbe::statusCache(),
        [] { return CalendarProbe::todaysEvents(QDateTime::currentDateTime(), QTimeZone::systemTimeZone()); },
        [this, view](const HomeCalendarOutcome& outcome) {
            if (view)
                applyCalendar(outcome.events, outcome.hint);
        });
}

void HomeWindowPage::applyCalendar(
    const std::optional<QList<CalendarEventSnapshot>>& events, std::optional<CalendarHint> hint)
{
    if (events == m_events && hint == m_hint)
        return;
    m_events = events;
    m_hint = hint;
    refresh();
}

void HomeWindowPage::refresh()
{
    if (!m_view)
        return;
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.omberlyn.tollvane.homepage"));
    VaultBrowserModel& lib = m_window.lib();
    const qint64 ticket = ++*m_refreshTicket;
    // Values only: the lists share their data with the model's, so taking them costs nothing.
    m_queue->async([caches = m_caches, latest = m_refreshTicket, ticket, view = m_view, open = lib.openTasks(),
                       completed = lib.completedTasks(), docs = lib.docs(), generation = lib.docsGeneration(),
                       events = m_events, hint = m_hint, ticked = lib.completedTickTimes(), done = lib.doneTasks(),
                       agents = lib.actionItems().agentBySourcePath(), words = lib.wordsDictated(),
                       known = lib.lastScanCompleted().has_value() || lib.docsGeneration() > 0] {
        if (latest->load() != ticket)
            return; // a newer refresh is queued behind this one
        const QDateTime now = QDateTime::currentDateTime();
        const HomeCalendar calendar = HomeCalendar::current();
        HomeTodayView::Inputs in;
        in.model
            = caches->memo.model(open, completed, docs, generation, events, hint, ticked, done, now, calendar, agents);
        ContributionGraph::Calendar graphCalendar;
        graphCalendar.zone = calendar.zone;
        graphCalendar.firstWeekday = calendar.firstWeekday;
        const ContributionGraph& graph = caches->graph.graph(docs, now, graphCalendar);
        in.heat = HomeHeatGrid::from(graph);
        in.streak = HomeStreakCard::from(graph, in.heat, words, calendar.locale);
        in.tasks = open;
        for (const SourcedTask& task : completed)
            in.completedIDs.insert(task.id);
        in.now = now;
        in.zone = calendar.zone;
        in.countsKnown = known;
        MainThread::async([view, latest, ticket, in = std::move(in)] {
            if (view && latest->load() == ticket)
                view->setInputs(in);
        });
    });
}

} // namespace tollvane
