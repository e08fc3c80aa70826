// Dictation driven from outside the running application, as a shortcut bound in the desktop's keyboard settings
// drives it where no portal hands us the keys: `tollvane --dictation ...` from a second process, and the same
// calls on the session bus. The text is read back from the field in front.
#include "app/DictationBusService.h"
#include "app/DictationCommand.h"
#include "app/tests/AppRoadFixture.h"
#include "app/tests/LocalModelPayload.h"
#include "app/tests/WindowRoadDriver.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "testing/BuildTree.h"
#include "testing/HeadlessSway.h"
#include "testing/PrivateSecretService.h"
#include "testing/WaylandPointer.h"
#include "testing/WaylandTextClient.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QImage>

using namespace tollvane;
using namespace tollvane::approad;

TEST(DictationCommandLine, ReadsTheCommandInEitherSpellingAndRefusesOthers)
{
    struct Case {
        QStringList arguments;
        bool present;
        std::optional<DictationCommand> command;
    };
    const Case cases[] = {
        {{QStringLiteral("--dictation"), QStringLiteral("toggle")}, true, DictationCommand::toggle},
        {{QStringLiteral("--dictation=start")}, true, DictationCommand::start},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--dictation"), QStringLiteral("stop")},
            true, DictationCommand::stop},
        {{QStringLiteral("--dictation"), QStringLiteral("Toggle")}, true, std::nullopt},
        {{QStringLiteral("--dictation")}, true, std::nullopt},
        {{QStringLiteral("note.md")}, false, std::nullopt},
        // The meeting and quick-capture shortcuts, bindable the same way.
        {{QStringLiteral("--meeting"), QStringLiteral("toggle")}, true, DictationCommand::meetingToggle},
        {{QStringLiteral("--meeting=start")}, true, std::nullopt},
        {{QStringLiteral("--capture")}, true, DictationCommand::capture},
        {{QStringLiteral("--dictation"), QStringLiteral("capture")}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const DictationCommandLine::Parsed parsed = DictationCommandLine::parse(c.arguments);
        EXPECT_EQ(parsed.present, c.present);
        EXPECT_EQ(parsed.command, c.command);
    }
    EXPECT_EQ(DictationCommandLine::bindableCommand(), QStringLiteral("tollvane --dictation toggle"));
    EXPECT_EQ(DictationCommandLine::bindableCommand(DictationCommand::meetingToggle),
        QStringLiteral("tollvane --meeting toggle"));
    EXPECT_EQ(DictationCommandLine::bindableCommand(DictationCommand::capture), QStringLiteral("tollvane --capture"));
}

TEST(DictationCommandLine, WithNoRunningCopyTheCommandSaysSoAndStartsNothing)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {{QStringLiteral("--dictation"), QStringLiteral("toggle")}, 1, "Tollvane is not running"},
        {{QStringLiteral("--dictation"), QStringLiteral("louder")}, 2, "--dictation takes toggle, start or stop"},
        {{QStringLiteral("--meeting"), QStringLiteral("louder")}, 2, "--meeting takes toggle, not louder"},
        {{QStringLiteral("--meeting"), QStringLiteral("toggle")}, 1, "Tollvane is not running"},
        {{QStringLiteral("--capture")}, 1, "Tollvane is not running"},
        {{QStringLiteral("--help")}, 0, "--meeting toggle"},
        {{QStringLiteral("--help")}, 0, "--capture"},
    };
    const QString home = test::makeTempDir(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.local/share/Marrowbeck"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("DISPLAY")); // a command needs no display
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(test::buildPath(QStringLiteral(TOLLVANE_APP_EXECUTABLE)), c.arguments);
        ASSERT_TRUE(run.waitForFinished(test::scaledMs(10000)));
        EXPECT_EQ(run.exitCode(), c.exitCode);
        EXPECT_TRUE(QString::fromLocal8Bit(run.readAll()).contains(QLatin1String(c.said)));
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.local/share/Marrowbeck/crash-sentinel")))
            << "no copy of the application was started";
    }
}

class DictationCommandRoad : public DictationRoad {
protected:
    // Sends `start` until a capture records (the first may only load the model), speaks, then `stop`.
    void dictateWith(const std::function<void()>& start, const std::function<void()>& stop)
    {
        const QStringList before = app->checkpoints();
        bool recording = false;
        for (int attempt = 0; attempt < 30 && !recording; ++attempt) {
            start();
            recording = test::waitFor(
                [&] {
                    for (const QString& id : app->checkpoints())
                        if (!before.contains(id))
                            return true;
                    return false;
                },
                2000);
        }
        ASSERT_TRUE(recording) << "the capture never began\n" << app->log().toStdString();
        test::waitFor([] { return false; }, 300);
        QString error;
        ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
        test::waitFor([] { return false; }, 600); // the last words reach the capture
        stop();
    }
};

TEST_F(DictationCommandRoad, ADictationStartedAndStoppedFromTheCommandLineLandsInTheFieldInFront)
{
    launch(false);
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    const auto run = [&](const char* command) {
        const auto [exitCode, said] = app->runInSession({QStringLiteral("--dictation"), QLatin1String(command)});
        EXPECT_EQ(exitCode, 0) << said.toStdString();
    };
    // A toggle while recording is the stop.
    dictateWith([&] { run("start"); }, [&] { run("toggle"); });
    const QString text = editor.settledText(60000);
    EXPECT_LE(test::wordErrorRate(kSentence, text), test::kCapturedSentenceBound)
        << "field: " << text.toStdString() << "\n"
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation: start from the command line — started")));
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation: toggle from the command line — stopped")));
    EXPECT_TRUE(app->running()) << "the commands went to the running copy";
}

// The services with threads and models are the application's: a quit that lands while a dictation warms up its
// recognizer and the built-in cleanup model loads tears them down in order, and the process ends normally.
TEST_F(DictationCommandRoad, AQuitWhileADictationWarmsUpAndTheCleanupModelLoadsEndsCleanly)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    ASSERT_FALSE(
        approad::writeLocalModelPayload(home + QStringLiteral("/.local/share/Marrowbeck/ollama-models")).isEmpty());
    extraPrefs.insert(QStringLiteral("cleanupProvider"), QStringLiteral("builtin"));
    launchIn(home, true);
    // Started until a capture records: by then the cleanup's warm-up has handed the model's load to its engine.
    bool recording = false;
    for (int attempt = 0; attempt < 30 && !recording; ++attempt) {
        const auto [exitCode, said] = app->runInSession({QStringLiteral("--dictation"), QStringLiteral("start")});
        ASSERT_EQ(exitCode, 0) << said.toStdString();
        recording = test::waitFor([&] { return !app->checkpoints().isEmpty(); }, 2000);
    }
    ASSERT_TRUE(recording) << app->log().toStdString();
    ASSERT_TRUE(app->terminate()) << app->log().toStdString();
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << app->output().toStdString();
    EXPECT_EQ(app->exitCode(), 0) << app->output().toStdString();
    const QString log = app->log();
    EXPECT_TRUE(log.trimmed().endsWith(
        QStringLiteral("applicationWillTerminate: write queues drained, leaving the event loop for a normal exit")))
        << log.right(800).toStdString();
    EXPECT_FALSE(QFile::exists(app->dataDir() + QStringLiteral("/crash-sentinel")));
    // The load ran to its end before the last line: nothing was inside the model while the process ended.
    EXPECT_TRUE(log.contains(QStringLiteral("warm priming"))) << log.right(800).toStdString();
}

TEST_F(DictationCommandRoad, TheSessionBusStartAndStopDriveADictation)
{
    const test::PrivateSecretService& bus = test::PrivateSecretService::start(false);
    REQUIRE_OR_SKIP(bus.hasBus(), "no private session bus: " + bus.keyringFailure().toStdString());
    adjustEnvironment
        = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()); };
    launch(false);
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("dictation-commands"));
    ASSERT_TRUE(connection.isConnected());
    const auto call = [&](const char* method) {
        const QDBusMessage reply
            = connection.call(QDBusMessage::createMethodCall(QLatin1String(DictationBusService::serviceName),
                                  QLatin1String(DictationBusService::objectPath),
                                  QLatin1String(DictationBusService::interfaceName), QLatin1String(method)),
                QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    // The application registers its name once launched; until then the call finds nobody.
    ASSERT_TRUE(test::waitFor(
        [&] { return connection.interface()->isServiceRegistered(QLatin1String(DictationBusService::serviceName)); },
        20000))
        << app->log().toStdString();
    dictateWith([&] { call("Start"); }, [&] { call("Stop"); });
    const QString text = editor.settledText(60000);
    EXPECT_LE(test::wordErrorRate(kSentence, text), test::kCapturedSentenceBound)
        << "field: " << text.toStdString() << "\n"
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation: stop from the session bus — stopped")));
    app.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("dictation-commands"));
}

// A Wayland desktop of the wlroots family: the application and a text client on headless sway, no X display. A
// shortcut bound to `tollvane --dictation toggle` starts and stops the dictation; the text reaches the client
// through the compositor's data-control clipboard and virtual keyboard. The bar stands on sway's top layer where it
// docks, above the tiled windows and without the keyboard, and the pointer reaches it.
TEST_F(DictationCommandRoad, OnAWaylandDesktopTheToggleCommandPutsTheSpokenWordsIntoTheFocusedClient)
{
    test::HeadlessSway sway;
    TOLLVANE_START_HEADLESS_SWAY(sway);
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    const QString mapPath = test::makeTempDir(QStringLiteral("map")) + QStringLiteral("/widget-map.tsv");
    adjustEnvironment = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath); };
    // Sway gives the focus to each window it maps: the text client comes after the main window.
    launchOnSway(sway);
    test::WaylandTextClient client(sway);
    ASSERT_TRUE(client.started()) << client.error().toStdString();
    dictateByToggle();
    QElapsedTimer released;
    released.start();
    ASSERT_TRUE(test::waitFor([&] { return !client.text().isEmpty(); }, 60000)) << app->log().toStdString();
    // From the stop to the first words in the field, for the run's figures.
    RecordProperty("release_to_text_ms", int(released.elapsed()));
    test::waitFor([&] { return false; }, 500);
    EXPECT_LE(test::wordErrorRate(kSentence, client.text()), test::kCapturedSentenceBound)
        << "client: " << client.text().toStdString() << "\n"
        << app->log().toStdString();

    // The first dictation brings the offer of a better model, with its Not now: the bar is centred at the top
    // of the 1280-wide output, and painted there, above the tiled client.
    const auto shown = [&](const char* kind) {
        return road::ShownMap(road::readText(mapPath)).first([&](const road::Shown& s) {
            return s.kind == QLatin1String(kind);
        });
    };
    std::optional<road::Shown> notNow;
    ASSERT_TRUE(test::waitFor([&] { return (notNow = shown("barButton")).has_value(); }, 30000))
        << road::readText(mapPath).toStdString() << app->log().toStdString();
    const std::optional<road::Shown> bar = shown("bar");
    ASSERT_TRUE(bar.has_value());
    EXPECT_NEAR(bar->rect.center().x(), 640, 2) << bar->rect.x() << "," << bar->rect.y();
    EXPECT_GE(bar->rect.top(), 0);
    EXPECT_LE(bar->rect.top(), 80);
    const QString shot = test::makeTempDir(QStringLiteral("shots")) + QStringLiteral("/bar.png");
    // How many pixels of `rect` on the screen now are of a kind.
    const auto pixelsOnScreen = [&](const QRect& rect, const std::function<bool(const QColor&)>& kind) {
        QImage image;
        if (!sway.screenshot(shot) || !image.load(shot))
            return 0;
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= qMin(rect.right(), image.width() - 1); ++x)
                count += kind(image.pixelColor(x, y));
        return count;
    };
    const auto offerPainted = [&] {
        return pixelsOnScreen(bar->rect, [](const QColor& c) {
            return c.green() > c.red() + 60 && c.green() > c.blue() + 30;
        }) > 20;
    };
    ASSERT_TRUE(test::waitFor(offerPainted, 20000)) << "no Get it painted where the bar docks";
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        sway.screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/wayland-road")
            + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    // A click on Not now, where the surface really is, takes the offer away; the client keeps the keyboard.
    test::WaylandPointer pointer(sway.socket(), QSize(1280, 800));
    ASSERT_TRUE(pointer.ready()) << pointer.error().toStdString();
    // The application asks for the pointer once the seat has one: a click before that is lost, as one before a
    // mouse is plugged in would be, so the user clicks again.
    bool dismissed = false;
    for (int attempt = 0; attempt < 5 && !dismissed; ++attempt) {
        ASSERT_TRUE(pointer.moveTo(QPoint(640, 600)));
        ASSERT_TRUE(pointer.moveTo(notNow->center()));
        ASSERT_TRUE(pointer.click());
        dismissed = test::waitFor([&] { return !offerPainted(); }, 4000);
    }
    EXPECT_TRUE(dismissed) << "the click on Not now did not reach the bar";
    // Idle, it tucks into its tab at the top; dragged by it to the right side, it docks at the right edge, and is
    // painted there: the drag follows the pointer, not where the surface was asked to be.
    const auto frame = [&] {
        return road::ShownMap(road::readText(mapPath)).first([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.cls == QLatin1String("BarView");
        });
    };
    std::optional<road::Shown> tab;
    ASSERT_TRUE(test::waitFor([&] { return (tab = frame()) && tab->rect.width() < 100; }, 20000))
        << road::readText(mapPath).toStdString();
    ASSERT_TRUE(pointer.moveTo(tab->center()));
    ASSERT_TRUE(pointer.press(true));
    for (const QPoint step : {QPoint(700, 100), QPoint(900, 300), QPoint(1100, 380), QPoint(1200, 400)}) {
        test::waitFor([] { return false; }, 100);
        ASSERT_TRUE(pointer.moveTo(step));
    }
    ASSERT_TRUE(pointer.press(false));
    std::optional<road::Shown> docked;
    ASSERT_TRUE(test::waitFor([&] { return (docked = frame()) && docked->rect.right() >= 1270; }, 10000))
        << (docked ? docked->rect.x() : -1) << "," << (docked ? docked->rect.y() : -1);
    EXPECT_GT(docked->rect.top(), 200) << "where it was let go, not at the top";
    const auto outlinePainted = [&] {
        return pixelsOnScreen(docked->rect, [](const QColor& c) {
            return c.red() < 60 && c.green() < 60 && c.blue() < 60;
        }) > 20;
    };
    EXPECT_TRUE(test::waitFor(outlinePainted, 10000))
        << "the docked bar is not painted where it docked: " << docked->rect.x() << "," << docked->rect.y() << " "
        << docked->rect.width() << "x" << docked->rect.height() << "\n"
        << road::readText(mapPath).toStdString();
    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        sway.screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/wayland-road-docked")
            + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    const QString before = client.text();
    dictateByToggle();
    EXPECT_TRUE(test::waitFor([&] { return client.text().size() > before.size() + 10; }, 60000))
        << "the client kept the keyboard\n"
        << app->log().toStdString();
    app.reset();
}
