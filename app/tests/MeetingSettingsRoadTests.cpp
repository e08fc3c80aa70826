// The meeting settings on the road, with the application's own binary: Settings → Meetings switches off one call
// application's detection, and only the other call is offered; the Sales call starter made the default is what the
// next meeting's consent alert picks and seeds the pad with; the Help page lists the global keys that are live and
// the window's keys do what its rows say.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/FakeHttpServer.h"
#include "testing/PrivateSecretService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingSettingsRoad : public MeetingRoad {
protected:
    void TearDown() override
    {
        for (QProcess* p : {&slack, &discord})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        MeetingRoad::TearDown();
    }
    void launchPlain()
    {
        launchMapped(test::makeTempDir(QStringLiteral("home")),
            {.appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light"))});
    }
    static std::function<bool(const road::Shown&)> object(const QString& name)
    {
        return [name](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty();
        };
    }
    // The sidebar's Help and Settings at its foot.
    static std::function<bool(const road::Shown&)> sidebarEntry(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.cls == QLatin1String("SidebarNavRow") && s.text == text
                && !s.rect.isEmpty();
        };
    }
    static std::function<bool(const road::Shown&)> railEntry(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("item") && s.cls == QLatin1String("QListView") && s.text == text
                && !s.rect.isEmpty();
        };
    }
    // Settings from the sidebar, then a section of its rail.
    void openSettingsSection(road::Desk& desk, const QString& section, const QString& paneObject)
    {
        ASSERT_TRUE(clickOn(desk, sidebarEntry(QStringLiteral("Settings")))) << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickUntil(desk, railEntry(section), [&] { return map().first(object(paneObject)).has_value(); }))
            << road::readText(mapPath()).toStdString();
    }
    // A pane scrolled until what `match` finds is on screen.
    std::optional<road::Shown> scrolledTo(road::Desk& desk, const std::function<bool(const road::Shown&)>& match,
        const QString& pane = QStringLiteral("meetingsCard"))
    {
        int screenBottom = 0;
        for (const road::Shown& w : map().all([](const road::Shown& s) { return s.kind == QLatin1String("window"); }))
            if (w.cls != QLatin1String("BarView"))
                screenBottom = std::max(screenBottom, w.rect.bottom());
        for (int i = 0; i < 30; ++i) {
            const std::optional<road::Shown> found = map().first(match);
            if (found && found->rect.bottom() < screenBottom - 40)
                return found;
            if (const auto shown = map().first(object(pane)))
                desk.moveTo(shown->center());
            wheelDown();
            test::waitFor([] { return false; }, 150);
        }
        return map().first(match);
    }
    // One notch of the mouse wheel where the pointer stands, as a hand turns it.
    void wheelDown()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        QProcess wheel;
        wheel.setProcessEnvironment(env);
        wheel.start(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
        wheel.waitForFinished(5000);
    }
    // A recording client of the room's microphone under a call application's id.
    void join(QProcess& stream, const QString& id)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.id=") + id);
        stream.setProcessEnvironment(env);
        stream.setStandardOutputFile(QProcess::nullDevice());
        stream.start(QStringLiteral("pacat"),
            {QStringLiteral("--record"), QStringLiteral("--server=") + pulse.serverAddress(),
                QStringLiteral("--device=") + QString::fromLatin1(kRoomMicrophone),
                QStringLiteral("--property=application.id=") + id});
        ASSERT_TRUE(stream.waitForStarted()) << stream.errorString().toStdString();
    }
    QProcess slack;
    QProcess discord;
};

} // namespace

TEST_F(MeetingSettingsRoad, ACallApplicationSwitchedOffIsNotOfferedWhileAnotherStillIs)
{
    launchPlain();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    openSettingsSection(desk, QStringLiteral("Meetings"), QStringLiteral("meetingsCard"));
    const auto discordSwitch = object(QStringLiteral("detect.discord"));
    ASSERT_TRUE(clickUntil(desk, discordSwitch, [&] {
        const auto s = map().first(discordSwitch);
        return s && !s->has(QStringLiteral("checked"));
    })) << road::readText(mapPath()).toStdString();
    const auto slackSwitch = map().first(object(QStringLiteral("detect.slack")));
    ASSERT_TRUE(slackSwitch && slackSwitch->has(QStringLiteral("checked")));

    const qsizetype logFrom = app->log().size();
    join(discord, QStringLiteral("com.discordapp.Discord"));
    join(slack, QStringLiteral("com.slack.Slack"));
    const auto offered = [&](const QString& prefix) {
        return [prefix](const road::Shown& s) {
            return s.kind == QLatin1String("bar") && s.text.startsWith(prefix) && !s.rect.isEmpty();
        };
    };
    ASSERT_TRUE(waitShown(offered(QStringLiteral("Slack")), 30000))
        << road::readText(mapPath()).toStdString() << app->log().toStdString();
    // Both calls were running when the monitor looked; only Slack counted.
    EXPECT_FALSE(map().first(offered(QStringLiteral("Discord"))).has_value())
        << road::readText(mapPath()).toStdString();
    const QString since = app->log().mid(logFrom);
    EXPECT_TRUE(since.contains(QStringLiteral("huddle-detect: input sources = ["))) << since.toStdString();
    EXPECT_FALSE(since.contains(QStringLiteral("discord"), Qt::CaseInsensitive)) << since.toStdString();
}

TEST_F(MeetingSettingsRoad, TheStarterMadeTheDefaultShapesTheNextMeeting)
{
    launchPlain();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    openSettingsSection(desk, QStringLiteral("Meetings"), QStringLiteral("meetingsCard"));

    const auto starter = object(QStringLiteral("templateStarter"));
    ASSERT_TRUE(scrolledTo(desk, starter)) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickUntil(desk, starter, [&] { return !map().first(starter).has_value(); }))
        << road::readText(mapPath()).toStdString();
    // The custom template's file in the vault, and its row's Set as default.
    QString id;
    ASSERT_TRUE(test::waitFor([&] {
        for (const road::Shown& s : map().all([](const road::Shown& s) {
                 return s.kind == QLatin1String("widget") && s.object.startsWith(QLatin1String("templateEdit."));
             }))
            id = s.object.mid(int(qstrlen("templateEdit.")));
        return !id.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(
        QDir(vault + QStringLiteral("/Templates")).entryList({QStringLiteral("*.md")}, QDir::Files).size() == 1);
    const auto makeDefault = object(QStringLiteral("templateSetDefault.") + id);
    ASSERT_TRUE(scrolledTo(desk, makeDefault));
    ASSERT_TRUE(clickUntil(desk, makeDefault, [&] { return !map().first(makeDefault).has_value(); }))
        << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(waitShown(object(QStringLiteral("templateDefaultTag")))) << road::readText(mapPath()).toStdString();

    // The next meeting's alert picks it, and the pad starts with its sections.
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
    const auto popUp = object(QStringLiteral("meetingTemplatePopUp"));
    ASSERT_TRUE(waitShown(popUp)) << road::readText(mapPath()).toStdString();
    EXPECT_EQ(map().first(popUp)->text, QStringLiteral("Sales call (default)"))
        << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
    EXPECT_TRUE(test::waitFor([&] {
        return app->log().contains(QStringLiteral("meeting: template skeleton seeded ("));
    })) << app->log().toStdString();
    QString error;
    ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    stopFromTray(desk);
    EXPECT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 120000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().value(0));
    EXPECT_TRUE(note.contains(QStringLiteral("Sales call"))) << note.toStdString();
}

TEST_F(MeetingSettingsRoad, HelpListsTheLiveGlobalKeysAndTheWindowsKeysDoWhatItsRowsSay)
{
    launchPlain();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_TRUE(clickOn(desk, sidebarEntry(QStringLiteral("Help")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(waitShown(object(QStringLiteral("helpCard.shortcuts")))) << road::readText(mapPath()).toStdString();
    const auto row = [&](const QString& id) { return map().first(object(QStringLiteral("helpRow.") + id)); };
    // The three global keys are grabbed on this X server, so each has its row with the chord it is bound to.
    for (const auto& [id, name] :
        {std::pair {"dictate", "Dictate Ctrl+Alt+Y"}, std::pair {"meeting", "Start or stop a meeting Ctrl+Alt+M"},
            std::pair {"quickCapture", "Quick capture to the vault Ctrl+Alt+U"}}) {
        const auto shown = row(QString::fromLatin1(id));
        ASSERT_TRUE(shown) << id << "\n" << road::readText(mapPath()).toStdString() << app->log().toStdString();
        EXPECT_EQ(shown->name, QString::fromUtf8(name));
    }
    EXPECT_EQ(row(QStringLiteral("settings"))->name, QStringLiteral("Settings Ctrl+,"));
    EXPECT_EQ(row(QStringLiteral("newNote"))->name, QStringLiteral("New note Ctrl+N"));

    // Each chord pressed in the window opens what its row says.
    desk.chord(',', {road::Desk::kControl});
    EXPECT_TRUE(waitShown([](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("settingsRail") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.name == QLatin1String("Back to app") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(waitShown(sidebarEntry(QStringLiteral("Help"))));
    desk.chord('n', {road::Desk::kControl});
    EXPECT_TRUE(waitShown([](const road::Shown& s) {
        return s.object == QLatin1String("newNoteTitle") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    desk.chord('k', {road::Desk::kControl});
    EXPECT_TRUE(waitShown([](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.object.contains(QLatin1String("palette"), Qt::CaseInsensitive)
            && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    desk.chord(road::Desk::kEscape);

    // On a note: Find in note, then Close tab.
    ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
            && s.name == QLatin1String("All Notes");
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, road::noteRow(QStringLiteral("How to use Tollvane"))))
        << road::readText(mapPath()).toStdString();
    // The note's own tab in front.
    const auto noteTab = [](const road::Shown& s) {
        return s.kind == QLatin1String("tab") && s.text == QLatin1String("How to use Tollvane") && !s.rect.isEmpty();
    };
    ASSERT_TRUE(clickUntil(desk, noteTab, [&] {
        const auto tab = map().first(noteTab);
        return tab && tab->has(QStringLiteral("selected"));
    })) << road::readText(mapPath()).toStdString();
    desk.chord('f', {road::Desk::kControl});
    EXPECT_TRUE(waitShown(object(QStringLiteral("findField")))) << road::readText(mapPath()).toStdString();
    desk.chord(road::Desk::kEscape);
    desk.chord('w', {road::Desk::kControl});
    EXPECT_TRUE(test::waitFor([&] { return !map().first(noteTab).has_value(); }, 8000))
        << road::readText(mapPath()).toStdString();
}

// Signed in (the session a past run kept in the keyring) against a fake accounts backend: Help's Report a problem
// opens Settings on Support, the report shows its bundle, and Send uploads exactly that text, which holds the
// settings and a scrubbed log tail but none of the vault's notes, titles or paths. The backend refuses the upload
// here (its address carries an incident id made at the send), so the sheet says so and no row is filed.
TEST_F(MeetingSettingsRoad, ASignedInReportUploadsTheBundleItShowedAndNothingOfTheVault)
{
    // The keyring of the test's own needs a process that has not met a session bus yet: the case runs in a child.
    if (!qEnvironmentVariableIsSet("TOLLVANE_SUPPORT_ROAD")) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const test::ChildTestRun run = test::runTestsInChild(
            QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name()),
            {QStringLiteral("TOLLVANE_SUPPORT_ROAD=1")});
        if (!run.notRun.isEmpty())
            GTEST_SKIP() << run.notRun.toStdString();
        test::expectChildPassed(run, 1);
        return;
    }
    const test::PrivateSecretService& session = test::PrivateSecretService::start();
    TOLLVANE_REQUIRE_SECRET_SERVICE(session);
    const QByteArray kept = R"({"access_token":"at-road","refresh_token":"rt-road","expires_in":3600,)"
                            R"("user":{"id":"0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11","email":"ana@example.org"}})";
    ASSERT_TRUE(SecretServiceKeychain()
                    .saveData(kept, QStringLiteral("com.omberlyn.tollvane.auth"), QStringLiteral("session"))
                    .isOk());
    QFile note(vault + QStringLiteral("/Quarterly launch plan.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Quarterly launch plan\n\nThe launch codes are written in blue ink.\n");
    note.close();

    test::FakeHttpServer backend;
    extraPrefs.insert(QStringLiteral("accountsProjectURL"), backend.baseUrl());
    extraPrefs.insert(QStringLiteral("accountsPublishableKey"), QStringLiteral("pk-road"));
    extraPrefs.insert(QStringLiteral("accountsWebAddress"), QStringLiteral("web.example"));
    const QString bus = session.address();
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light")),
            .environment
            = [bus](QProcessEnvironment& env) { env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus); }});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    // The vault was scanned (its note is listed), so a bundle that named it would show here.
    ASSERT_TRUE(waitShown([](const road::Shown& s) {
        return s.text.contains(QLatin1String("Quarterly launch plan"))
            || s.name.contains(QLatin1String("Quarterly launch plan"));
    })) << road::readText(mapPath()).toStdString();

    ASSERT_TRUE(clickOn(desk, sidebarEntry(QStringLiteral("Help")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(scrolledTo(desk, object(QStringLiteral("helpReportProblem")), QStringLiteral("helpPage")));
    ASSERT_TRUE(clickOn(desk, object(QStringLiteral("helpReportProblem")))) << road::readText(mapPath()).toStdString();
    const auto reportButton = [](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("reportProblemButton")
            && !s.rect.isEmpty() && !s.has(QStringLiteral("disabled"));
    };
    ASSERT_TRUE(waitShown(reportButton, 30000)) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    const auto viewer = object(QStringLiteral("bundleViewer"));
    ASSERT_TRUE(clickUntil(desk, reportButton, [&] { return map().first(viewer).has_value(); }))
        << road::readText(mapPath()).toStdString();
    const QString shown = map().first(viewer)->text;
    // The map gives the viewer's first 400 characters, its line breaks as spaces.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("{     \"app_version\": "))) << shown.toStdString();
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
        desk.shot(desk.root())
            .save(shots + QStringLiteral("/report-sheet-")
                + qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light")) + QStringLiteral(".png"));

    const auto uploads = [&] {
        QList<test::FakeHttpRequest> out;
        for (const auto& r : backend.requests())
            if (r.path.startsWith("/storage/v1/object/diagnostics/"))
                out << r;
        return out;
    };
    ASSERT_TRUE(clickUntil(desk, object(QStringLiteral("reportSend")), [&] { return !uploads().isEmpty(); }))
        << road::readText(mapPath()).toStdString() << app->log().toStdString();
    const QString sent = QString::fromUtf8(uploads().first().body);
    // What uploads is what the sheet showed, to the letter.
    EXPECT_TRUE(QString(sent).replace(QLatin1Char('\n'), QLatin1Char(' ')).startsWith(shown)) << sent.toStdString();
    const QJsonObject bundle = QJsonDocument::fromJson(sent.toUtf8()).object();
    EXPECT_EQ(bundle.value(QStringLiteral("settings")).toObject().size(), 9) << sent.toStdString();
    EXPECT_FALSE(bundle.value(QStringLiteral("log_tail")).toArray().isEmpty()) << sent.toStdString();
    for (const QString& secret : {QStringLiteral("Quarterly launch plan"), QStringLiteral("launch codes"), vault,
             QString(vault).replace(QLatin1Char('/'), QStringLiteral("\\/")), QStringLiteral("ana@example.org")})
        EXPECT_FALSE(sent.contains(secret)) << secret.toStdString() << "\n" << sent.toStdString();
    EXPECT_TRUE(waitShown([](const road::Shown& s) {
        return s.object == QLatin1String("reportStatus")
            && s.text.startsWith(QLatin1String("Could not send the report"));
    })) << road::readText(mapPath()).toStdString();
    for (const auto& r : backend.requests())
        EXPECT_NE(r.path, QByteArray("/rest/v1/feedback")) << "a refused upload files no row";
}
