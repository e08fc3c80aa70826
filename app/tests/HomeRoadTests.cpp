// Home on the notes road: the main window opens on the day of a vault with two late tasks, today's meeting note with
// its open item, a calendar event in three minutes and today's notes; Ctrl-clicks on both late rows and Ctrl+Return
// tick them in their files. The reminder watch over the same .ics file posts the event's notice once, two minutes
// before it starts, to a notification service on a private session bus. The window is the real main window in this
// process, driven through its widgets; outcomes are read from what the page shows, the files and the bus.
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "cleanup/CleanupHealthModel.h"
#include "editor/textview/MarkdownTextView.h"
#include "meetings/calendar/CalendarProbe.h"
#include "meetings/calendar/CalendarReminders.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingController.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/notify/DBusDesktopNotifications.h"
#include "services/Prefs.h"
#include "tasks/views/TaskRowPieces.h"
#include "testing/FakeNoticeService.h"
#include "testing/TestEnv.h"
#include "window/home/views/HomeTodayView.h"
#include "window/main/views/NotesBrowserView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

QString homeDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

QByteArray icsStamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

class HomeRoad : public TaskWindowRoad {
protected:
    void SetUp() override
    {
        TaskWindowRoad::SetUp();
        // The event starts three minutes from now, which in a day's last minutes is tomorrow's and not on today's
        // page: a run that starts then waits for the day to turn.
        const QDate today = QDate::currentDate();
        if (QDateTime::currentDateTime().addSecs(300).date() != today) {
            ASSERT_TRUE(test::waitFor([&] { return QDate::currentDate() != today; }, 360000));
        }
        // Late by three days and by one; the meeting note of an hour ago with one open item; a note from today.
        // Within the first hour of the day, "an hour ago" would be yesterday's meeting: half the day so far then.
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 sinceMidnight = QDateTime(now.date(), QTime(0, 0)).secsTo(now);
        const QString nowStamp = now.addSecs(-std::min<qint64>(3600, sinceMidnight / 2)).toUTC().toString(Qt::ISODate);
        manual = vault + QStringLiteral("/manual/Manual action items.md");
        ASSERT_TRUE(writeText(manual,
            "---\ntitle: \"Manual action items\"\ntype: task\n---\n- [ ] Renew passport \xF0\x9F\x93\x85 "
                + homeDay(-3).toUtf8() + "\n- [ ] Send the invoice \xF0\x9F\x93\x85 " + homeDay(-1).toUtf8() + "\n"));
        standup = vault + QStringLiteral("/meetings/Standup.md");
        ASSERT_TRUE(writeText(standup,
            "---\ntitle: Standup\ncreated: " + nowStamp.toUtf8()
                + "\n---\n## Action items\n- [ ] Draft the plan @me\n"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/work/Ideas.md"),
            "---\ntitle: Ideas\ncreated: " + nowStamp.toUtf8() + "\n---\nA thought.\n"));
        const QString ics = test::makeTempDir(QStringLiteral("calendar")) + QStringLiteral("/work.ics");
        eventStart = QDateTime::currentDateTimeUtc().addSecs(180);
        ASSERT_TRUE(writeText(ics,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:design-review\r\nSUMMARY:Design review\r\nDTSTART:"
                + icsStamp(eventStart) + "\r\nDTEND:" + icsStamp(eventStart.addSecs(1800))
                + "\r\nATTENDEE;CN=Ann:mailto:ann@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
        defaults->set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), true);
        defaults->set(QString::fromLatin1(PrefsKey::calendarSources), QStringList {ics});
        defaults->set(QString::fromLatin1(PrefsKey::calendarReminderLeadMinutes), 2);
    }

    void launch(QSize size = QSize(1300, 860)) { TaskWindowRoad::launch(size); }
    HomeTodayView* home()
    {
        HomeTodayView* found = nullptr;
        test::waitFor([&] {
            found = window->browser()->findChild<HomeTodayView*>();
            return found && found->isVisible();
        });
        return found;
    }
    // A row of the page: its list and its index there, found by kind and title.
    struct Row {
        HomeTodayRowsView* view = nullptr;
        QModelIndex index;
        explicit operator bool() const { return view != nullptr; }
        QPoint centre() const { return view->visualRect(index).center(); }
    };
    Row row(HomeTodayRowModel::Kind kind, const QString& title) { return rowOf(home(), kind, title, true); }
    // The same in `page` as it stands, shown or not (`shownOnly`: in its lists on screen).
    static Row rowOf(HomeTodayView* page, HomeTodayRowModel::Kind kind, const QString& title, bool shownOnly)
    {
        for (HomeTodayRowsView* view : page->findChildren<HomeTodayRowsView*>()) {
            if (shownOnly && !view->isVisible())
                continue;
            const QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(); ++i) {
                const QModelIndex index = model->index(i, 0);
                if (index.data(HomeTodayRowModel::kindRole).toInt() == int(kind) && index.data().toString() == title)
                    return {view, index};
            }
        }
        return {};
    }
    Row task(const char* title) { return row(HomeTodayRowModel::Kind::task, QString::fromUtf8(title)); }
    // What each event row says: its title, and what it speaks (time, title, people, how soon).
    QStringList eventTitles()
    {
        QStringList titles;
        for (HomeTodayRowsView* view : home()->findChildren<HomeTodayRowsView*>()) {
            const QAbstractItemModel* model = view->model();
            for (int i = 0; i < model->rowCount(); ++i) {
                const QModelIndex index = model->index(i, 0);
                if (index.data(HomeTodayRowModel::kindRole).toInt() == int(HomeTodayRowModel::Kind::event))
                    titles << index.data().toString()
                           << index.data(Qt::AccessibleTextRole).toString().split(QStringLiteral(", "));
            }
        }
        return titles;
    }
    void shoot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        if (!dir.isEmpty())
            window->grab().save(dir + QLatin1Char('/') + name);
    }

    QString manual;
    QString standup;
    QDateTime eventStart;
};

} // namespace

TEST_F(HomeRoad, OpensOnTheDayAndTicksLateTasksInTheirFiles)
{
    launch();
    ASSERT_NE(home(), nullptr) << "the window opens on Home";
    ASSERT_TRUE(test::waitFor([&] { return task("Send the invoice") && task("Renew passport"); }));
    EXPECT_TRUE(row(HomeTodayRowModel::Kind::meeting, QStringLiteral("Standup")));
    EXPECT_TRUE(task("Draft the plan")) << "the meeting's open item";
    EXPECT_TRUE(row(HomeTodayRowModel::Kind::note, QStringLiteral("Ideas")));
    ASSERT_TRUE(test::waitFor([&] { return eventTitles().contains("Design review"); }))
        << eventTitles().join(" | ").toStdString();
    EXPECT_TRUE(eventTitles().contains("in 3 min") || eventTitles().contains("in 2 min"))
        << eventTitles().join(" | ").toStdString();
    EXPECT_TRUE(home()->findChild<QAbstractButton*>(QStringLiteral("homeRecord")));
    EXPECT_EQ(home()->findChild<QLabel*>(QStringLiteral("homeSummary"))->text(),
        QString::fromUtf8("2 late \xC2\xB7 Meetings left: 1"));
    shoot(QStringLiteral("home-light.png"));

    // The heat map follows notes written and removed from outside while the page shows.
    ASSERT_TRUE(test::waitFor([&] { return home()->inputs().heat.captures == 2; })) << home()->inputs().heat.captures;
    const QString outside = vault + QStringLiteral("/work/Outside.md");
    ASSERT_TRUE(writeText(outside,
        "---\ntitle: Outside\ncreated: " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()
            + "\n---\nWritten elsewhere.\n"));
    EXPECT_TRUE(test::waitFor([&] { return home()->inputs().heat.captures == 3; })) << home()->inputs().heat.captures;
    ASSERT_TRUE(QFile::remove(outside));
    EXPECT_TRUE(test::waitFor([&] { return home()->inputs().heat.captures == 2; })) << home()->inputs().heat.captures;

    for (const char* title : {"Renew passport", "Send the invoice"}) {
        const Row r = task(title);
        ASSERT_TRUE(r) << title;
        QTest::mouseClick(r.view->viewport(), Qt::LeftButton, Qt::ControlModifier, r.centre());
        QApplication::processEvents();
    }
    ASSERT_EQ(home()->selection().selected.size(), 2);
    QWidget* bar = home()->findChild<QWidget*>(QStringLiteral("homeSelectionBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    shoot(QStringLiteral("home-selection-light.png"));
    QTest::keyClick(task("Renew passport").view, Qt::Key_Return, Qt::ControlModifier);
    const QString stamp = QStringLiteral(" \u2705 ") + homeDay(0);
    ASSERT_TRUE(test::waitFor([&] {
        const QString text = readText(manual);
        return text.contains("- [x] Renew passport") && text.contains("- [x] Send the invoice");
    })) << readText(manual).toStdString();
    EXPECT_TRUE(readText(manual).contains("Renew passport \U0001F4C5 " + homeDay(-3) + stamp));
    EXPECT_TRUE(test::waitFor([&] { return home()->selection().selected.isEmpty(); }));
    EXPECT_TRUE(readText(standup).contains("- [ ] Draft the plan"));
}

TEST_F(HomeRoad, ATaskTickedInItsFileEarlierTodayOpensAgainFromItsTick)
{
    const QByteArray today = homeDay(0).toUtf8();
    ASSERT_TRUE(writeText(manual,
        readText(manual).toUtf8() + "- [x] Water the plants \xF0\x9F\x93\x85 " + today + " \xE2\x9C\x85 " + today
            + "\n"));
    launch();
    ASSERT_NE(home(), nullptr);
    QAbstractButton* show = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        show = home()->findChild<QAbstractButton*>(QStringLiteral("homeDoneEarlierToggle"));
        return show && show->isVisible();
    }));
    QTest::mouseClick(show, Qt::LeftButton);
    Row done;
    ASSERT_TRUE(test::waitFor([&] { return bool(done = task("Water the plants")); }));
    const auto& rowValue = static_cast<const HomeTodayRowModel*>(done.index.model())->row(done.index.row());
    ASSERT_TRUE(rowValue.earlier);
    const QRectF painted = HomeTodayRowDelegate::paintedRect(rowValue, done.view->visualRect(done.index));
    const QPoint check = HomeTodayRowDelegate::taskParts(rowValue.task, painted).check.center().toPoint();
    QTest::mouseClick(done.view->viewport(), Qt::LeftButton, {}, check);
    ASSERT_TRUE(test::waitFor([&] { return readText(manual).contains("- [ ] Water the plants"); }))
        << readText(manual).toStdString();
}

TEST_F(HomeRoad, RemindsOnceBeforeTheEventStarts)
{
    test::FakeNoticeService server;
    ASSERT_TRUE(server.isUp()) << "dbus-daemon is not installed";
    const QString address = server.address();
    DesktopNotifications::setShared(
        std::make_shared<DBusDesktopNotifications>(QDBusConnection::connectToBus(address, QStringLiteral("home-app"))));

    // The live watch over the shared calendar, with its clock moved ahead by the test.
    qint64 ahead = 0;
    CalendarReminderWatch::Environment env;
    env.now = [&] { return QDateTime::currentDateTimeUtc().addSecs(ahead); };
    env.enabled = [] { return Prefs::calendarConnectionEnabled(); };
    env.leadMinutes = [] { return Prefs::calendarReminderLeadMinutes(); };
    env.todaysEvents
        = [](const QDateTime& now) { return CalendarProbe::todaysEvents(now, QTimeZone::systemTimeZone()); };
    env.post = CalendarReminderWatch::livePoster();
    CalendarReminderWatch watch(env);
    watch.start();
    EXPECT_EQ(watch.heldCount(), 1);
    ahead = QDateTime::currentDateTimeUtc().secsTo(eventStart.addSecs(-110));
    watch.refresh(env.now());
    ASSERT_TRUE(test::waitFor([&] { return !server.received.isEmpty(); }));
    watch.refresh(env.now().addSecs(30));
    QTest::qWait(test::scaledMs(200));
    EXPECT_EQ(server.notices(), QStringList {QStringLiteral("Design review: Starts in 2 minutes.")});

    DesktopNotifications::setShared(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("home-app"));
}

TEST_F(HomeRoad, DarkPageAndCalendarOff)
{
    defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("dark"));
    launch();
    ASSERT_NE(home(), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return eventTitles().contains("Design review"); }));
    shoot(QStringLiteral("home-dark.png"));
    defaults->set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), false);
    window->browser()->navigate(WindowNav::Nav::of(WindowNav::Case::all));
    window->browser()->navigate(WindowNav::Nav::of(WindowNav::Case::home));
    ASSERT_TRUE(test::waitFor([&] { return home() && eventTitles().isEmpty(); }));
    QLabel* foot = home()->findChild<QLabel*>(QStringLiteral("homeCalendarFoot"));
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->text(), QStringLiteral("Turn on Calendar in Settings to see meetings still to come."));
    shoot(QStringLiteral("home-calendar-off-dark.png"));
}

// Dark chosen in a running window: the browser is made again in the new scheme over the model it had, its notes and
// search index as they were, and the old browser is gone before the new one shows rather than holding a second
// copy of the vault until the event loop lets it go.
TEST_F(HomeRoad, SwitchingToDarkKeepsTheVaultsModelAndLetsTheOldBrowserGoAtOnce)
{
    launch();
    ASSERT_NE(home(), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return bool(task("Renew passport")); }));
    // A note open in the editor stays open there, its text in it.
    window->browser()->openNote(manual, false);
    const auto editorText = [&] {
        const auto* editor = window->browser()->findChild<MarkdownTextView*>(QStringLiteral("noteEditor"));
        return editor && editor->isVisible() ? editor->text() : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return editorText().contains(QLatin1String("Renew passport")); }));
    const VaultBrowserModel* model = &lib();
    const auto* indexes = &window->browser()->indexStore(); // the backlink and search indexes built for its notes
    const VaultDocs docs = lib().docs();
    QPointer<NotesBrowserView> old = window->browser();
    defaults->set(QString::fromLatin1(PrefsKey::appearance), QStringLiteral("dark"));
    ASSERT_TRUE(test::waitFor([&] { return window->browser() && window->browser() != old.data(); }));
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(window->browser()->scheme(), ColorScheme::dark);
    EXPECT_EQ(&window->browser()->lib(), model);
    EXPECT_EQ(&window->browser()->indexStore(), indexes);
    EXPECT_TRUE(lib().docs().isSharedWith(docs));
    ASSERT_TRUE(test::waitFor([&] { return editorText().contains(QLatin1String("Renew passport")); }))
        << editorText().toStdString();
    shoot(QStringLiteral("note-switched-dark.png"));
}

// Hidden behind All Notes, the page's minute does nothing (each refresh walks every note); it catches up as it shows.
TEST_F(HomeRoad, HiddenItsMinuteDoesNothingAndItCatchesUpAsItShows)
{
    launch();
    HomeTodayView* view = home();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return bool(task("Renew passport")); }));
    QTimer* minute = nullptr;
    for (QTimer* timer : view->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->interval() == 60'000)
            minute = timer;
    ASSERT_NE(minute, nullptr);
    const auto bankTask
        = [&] { return bool(rowOf(view, HomeTodayRowModel::Kind::task, QStringLiteral("Call the bank"), false)); };

    window->browser()->navigate(WindowNav::Nav::of(WindowNav::Case::all));
    ASSERT_TRUE(test::waitFor([&] { return !view->isVisible(); }));
    ASSERT_TRUE(writeText(
        manual, readText(manual).toUtf8() + "- [ ] Call the bank \xF0\x9F\x93\x85 " + homeDay(-2).toUtf8() + "\n"));
    ASSERT_TRUE(test::waitFor([&] {
        const QList<SourcedTask> open = lib().openTasks();
        return std::any_of(
            open.begin(), open.end(), [](const SourcedTask& t) { return t.text.contains("Call the bank"); });
    }));
    int ticks = 0;
    QObject::connect(minute, &QTimer::timeout, [&] { ++ticks; });
    minute->start(5);
    ASSERT_TRUE(test::waitFor([&] { return ticks >= 5; }));
    EXPECT_FALSE(test::waitFor(bankTask, test::scaledMs(1500))) << "the hidden page was refreshed";

    window->browser()->navigate(WindowNav::Nav::of(WindowNav::Case::home));
    EXPECT_TRUE(test::waitFor([&] { return view->isVisible() && bankTask(); }));
}

// A day with nothing left: the clear-day block, under the cleanup banner, in both schemes.
TEST_F(HomeRoad, ClearDayUnderTheBannerInBothSchemes)
{
    QFile::remove(manual);
    QFile::remove(standup);
    QFile::remove(vault + QStringLiteral("/work/Ideas.md"));
    ASSERT_TRUE(writeText(
        vault + QStringLiteral("/work/Old.md"), "---\ntitle: Old\ncreated: 2025-01-05T10:00:00Z\n---\nOld.\n"));
    {
        QFile old(vault + QStringLiteral("/work/Old.md"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    }
    defaults->set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), false);
    defaults->set(QString::fromLatin1(PrefsKey::useClaude), false);
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        defaults->set(QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(scheme));
        launch();
        CleanupHealthModel::shared().refresh();
        ASSERT_NE(home(), nullptr);
        ASSERT_TRUE(test::waitFor([&] {
            QWidget* clear = home()->findChild<QWidget*>(QStringLiteral("homeClearDay"));
            return clear && clear->isVisible();
        }));
        int shownRows = 0;
        for (HomeTodayRowsView* rows : home()->findChildren<HomeTodayRowsView*>())
            shownRows += rows->isVisible() ? rows->model()->rowCount() : 0;
        EXPECT_EQ(shownRows, 0);
        shoot(QStringLiteral("home-clear-%1.png").arg(QString::fromLatin1(scheme)));
        window.reset();
    }
}

// At the window's first size, with a task due in three days and the event with its attendee, the day fits the
// window in both schemes: the page scrolls only down, the link to the week, the right column and the event's
// title in view, its attendee after the title.
TEST_F(HomeRoad, AtTheWindowsFirstSizeTheDayFitsInBothSchemes)
{
    ASSERT_TRUE(writeText(manual,
        readText(manual).toUtf8() + "- [ ] Prepare the quarterly review slides \xF0\x9F\x93\x85 " + homeDay(3).toUtf8()
            + "\n"));
    defaults->set(QString::fromLatin1(PrefsKey::useClaude), false); // the banner says tidying up is off
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        defaults->set(QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(scheme));
        launch(QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
        CleanupHealthModel::shared().refresh();
        ASSERT_NE(home(), nullptr);
        QAbstractButton* week = nullptr;
        // The banner above the page takes its height as the counts come: the page then scrolls down, its bar
        // taking some of the width.
        ASSERT_TRUE(test::waitFor([&] {
            week = home()->findChild<QAbstractButton*>(QStringLiteral("homeMoreThisWeek"));
            QWidget* banner = window->browser()->findChild<QWidget*>(QStringLiteral("cleanupHealthBanner"));
            return week && week->isVisible() && eventTitles().contains("Design review") && banner && banner->isVisible()
                && home()->verticalScrollBar()->isVisible();
        })) << eventTitles().join(" | ").toStdString();
        EXPECT_EQ(week->text(), QStringLiteral("1 more this week, open Action items"));
        QApplication::processEvents();
        EXPECT_EQ(home()->horizontalScrollBar()->maximum(), 0);
        // The summary whole, the date line giving way before it.
        auto* summary = home()->findChild<QLabel*>(QStringLiteral("homeSummary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->fontMetrics().elidedText(summary->text(), Qt::ElideRight, summary->contentsRect().width()),
            summary->text());
        const int width = home()->viewport()->width();
        for (const char* name : {"homeMoreThisWeek", "homeReview", "homeRightColumn", "homeMeetingRows"}) {
            auto* part = home()->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(part, nullptr) << name;
            const int left = part->mapTo(home()->viewport(), QPoint()).x();
            EXPECT_TRUE(left >= 0 && left + part->width() <= width) << name << " at " << left << "+" << part->width();
        }
        const Row event = row(HomeTodayRowModel::Kind::event, QStringLiteral("Design review"));
        ASSERT_TRUE(event);
        const auto& value = static_cast<const HomeTodayRowModel*>(event.index.model())->row(event.index.row());
        const auto at = static_cast<HomeTodayRowDelegate*>(event.view->itemDelegate())
                            ->eventParts(value, event.view->visualRect(event.index));
        EXPECT_GE(at.title.left(), at.symbol.right());
        const QString title
            = QFontMetricsF(ActionItemsPaint::font(13)).elidedText(value.event.title, Qt::ElideRight, at.title.width());
        EXPECT_TRUE(title.startsWith(QStringLiteral("Design"))) << title.toStdString();
        if (!at.people.isEmpty()) {
            EXPECT_GE(at.people.left(), at.title.right());
        }
        shoot(QStringLiteral("home-first-size-%1.png").arg(QString::fromLatin1(scheme)));
        window.reset();
    }
}

// An upcoming event's Record asks to start a meeting capture from the menu's surface, once, while none runs.
TEST_F(HomeRoad, RecordOnAnEventAsksToStartAMeeting)
{
    const QString dir = test::makeTempDir(QStringLiteral("meeting"));
    SampleBuffer buffer;
    MeetingRecorder::Options options;
    options.partials = PartialStore {dir + QStringLiteral("/partials")};
    options.checkpoints = MeetingCheckpointStore {dir + QStringLiteral("/meeting-checkpoint.json")};
    options.markerURL = dir + QStringLiteral("/meeting-session.marker");
    options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
    options.log = [](const QString&) {};
    MeetingRecorder::MicLane mic {[](bool) { return std::optional<QString>(); }, [] {}, &buffer};
    MeetingRecorder recorder(nullptr, mic, options);
    QList<MeetingConsentRequest> asked;
    MeetingController::Hooks hooks;
    hooks.confirmManualStart = [&](const MeetingConsentRequest& request) {
        asked << request;
        return MeetingStartChoice {}; // the user cancels
    };
    hooks.recordConsent = [](ConsentSurface, const QString&, bool) {};
    hooks.dictationInFlight = [] { return false; };
    hooks.chooseSpeech = [] { return MeetingController::SpeechChoice {QStringLiteral("small.en"), false}; };
    hooks.log = [](const QString&) {};
    hooks.healthPollTimer = false;
    MeetingController controller(recorder, hooks);
    MeetingController* before = MeetingController::shared();
    MeetingController::setShared(&controller);

    launch();
    ASSERT_NE(home(), nullptr);
    QAbstractButton* record = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        record = home()->findChild<QAbstractButton*>(QStringLiteral("homeRecord"));
        return record && record->isVisible();
    }));
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_TRUE(test::waitFor([&] { return asked.size() == 1; }));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.front().surface, ConsentSurface::menu);
    EXPECT_EQ(controller.state(), MeetingState::idle);
    window.reset();
    MeetingController::setShared(before);
}
