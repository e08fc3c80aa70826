// The floating meeting indicator on the road a user takes: the application's own binary on the private X server and
// PulseAudio of the dictation roads, an editor in front, the meeting hot key and the consent alert, then the
// indicator's own pills clicked through XTest where the map says they are, the indicator dragged with xdotool, and
// the X input focus asked of xdotool at every step. The indicator stands in for the companion window: each step
// closes the companion, which every change of the meeting brings back, to reach the indicator.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "testing/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingIndicatorRoad : public MeetingRoad {
protected:
    // What xdotool answers on the private display, trimmed; empty when it failed.
    QString xdotool(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(test::scaledMs(10000)) || tool.exitCode() != 0)
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The process whose window has the X input focus.
    QString focusedPid() { return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")}); }
    std::string focusedWindow()
    {
        return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}).toStdString();
    }
    // The launch activates the main window, late on a busy machine: the editor comes in front after that.
    void waitForTheMainWindowsFocus()
    {
        test::waitFor([&] { return focusedPid() == QString::number(app->pid()); }, 10000);
    }
    // The user brings the editor to the front: as a task bar asks the window manager first, then, where that is not
    // taken (after a relaunch the window manager keeps the new main window focused), as a click on the editor gives
    // it the keyboard.
    bool focusEditor(const QString& editorPid)
    {
        const auto focused = [&] { return focusedPid() == editorPid; };
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({QStringLiteral("search"), QStringLiteral("--pid"), editorPid, QStringLiteral("windowactivate"),
                QStringLiteral("--sync")});
            if (test::waitFor(focused, 3000))
                return true;
            xdotool({QStringLiteral("search"), QStringLiteral("--pid"), editorPid, QStringLiteral("windowraise"),
                QStringLiteral("windowfocus"), QStringLiteral("--sync")});
            if (test::waitFor(focused, 3000))
                return true;
            std::cerr << "the editor was brought to the front, the focus is on " << focusedWindow() << "\n";
        }
        return false;
    }
    static std::function<bool(const road::Shown&)> face(const QString& title)
    {
        return [title](const road::Shown& s) { return s.kind == QLatin1String("face") && s.object == title; };
    }
    static std::function<bool(const road::Shown&)> pill(const QString& title)
    {
        return [title](const road::Shown& s) {
            return s.kind == QLatin1String("pill") && s.object == title && !s.rect.isEmpty();
        };
    }
    // The indicator's window as the map shows it now.
    std::optional<road::Shown> indicatorWindow()
    {
        return map().first([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingIndicator");
        });
    }
    // The indicator's window once its place holds: just after it shows, while the window manager takes it in, the
    // program is told for a moment that it stands at the screen's corner, and a map written then says so.
    std::optional<road::Shown> settledIndicatorWindow() { return waitSettled(&MeetingRoad::isIndicatorWindow); }
    // The clock the face shows now ("01:05" is 65).
    std::optional<int> elapsedSeconds()
    {
        const std::optional<road::Shown> shown = map().first(
            [](const road::Shown& s) { return s.kind == QLatin1String("face") && s.text.contains(QLatin1Char(':')); });
        if (!shown)
            return std::nullopt;
        const QStringList parts = shown->text.split(QLatin1Char(':'));
        return parts.value(0).toInt() * 60 + parts.value(1).toInt();
    }
    // The meeting hot key in front of the editor, then the consent alert's Start Recording, until the meeting records.
    void startByHotKey(road::Desk& desk)
    {
        // The keys are live once the launch has registered them: pressed again until the alert comes.
        std::optional<road::Shown> start;
        for (int i = 0; i < 10 && !start; ++i) {
            desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft});
            start = waitShown(&MeetingIndicatorRoad::startRecordingButton, 3000);
        }
        ASSERT_TRUE(start.has_value()) << app->log().toStdString();
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
    }
    // The place the preferences in the configuration folder `config` hold for the indicator, as the file on disk
    // says it (with or without the application running).
    static std::string storedPlace(const QString& config)
    {
        const QString path = config + QStringLiteral("/preferences.json");
        const QJsonObject prefs = QJsonDocument::fromJson(road::readText(path).toUtf8()).object();
        return prefs.value(QStringLiteral("panelOrigin.meeting")).toString(QStringLiteral("(none)")).toStdString();
    }
    static QString shots() { return qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); }
    // The appearance a run asks for (TOLLVANE_APPEARANCE, "light" or "dark"); empty keeps the stored one.
    static QString appearance() { return qEnvironmentVariable("TOLLVANE_APPEARANCE"); }
    void saveScreen(road::Desk& desk, const QString& name)
    {
        if (!shots().isEmpty())
            desk.shot(desk.root())
                .save(shots() + QLatin1Char('/') + name
                    + (appearance().isEmpty() ? QString() : QLatin1Char('-') + appearance()) + QStringLiteral(".png"));
    }
};

} // namespace

TEST_F(MeetingIndicatorRoad, TheIndicatorRunsTheMeetingWhileTheEditorKeepsTheFocusAndComesBackWhereItWasLeft)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
    // The structuring provider (cleanup on) answers late, so the note's writing step stays on the companion a while.
    test::FakeHttpServer ollama;
    const QJsonObject message {{"role", "assistant"},
        {"content",
            QStringLiteral(R"({"title": "Report plans", "summary": "A report.", "attendees": [], )"
                           R"("decisions": [], "action_items": [], "tags": [], "project": ""})")}};
    test::FakeHttpResponse late
        = test::FakeHttpResponse::json(200, QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson());
    late.delayMs = 3000;
    for (int i = 0; i < 3; ++i)
        ollama.enqueue("POST", "/api/chat", late);
    const QString home = test::makeTempDir(QStringLiteral("home"));
    launchMapped(home, {.appearance = appearance(), .ollama = ollama.baseUrl(), .cleanup = true});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    waitForTheMainWindowsFocus();
    test::PasteTargetProcess editor(x->display(), QStringLiteral("Editor"), QStringLiteral("draft.txt — Editor"));
    ASSERT_TRUE(editor.started()) << qPrintable(editor.error());
    const QString editorPid = QString::number(editor.pid());
    ASSERT_EQ(focusedPid(), editorPid);

    startByHotKey(desk);
    // The consent alert was the application's own window; the user goes back to the editor and types on.
    // Once the alert has gone.
    EXPECT_TRUE(test::waitFor([&] { return !map().first(&MeetingIndicatorRoad::startRecordingButton); }, 10000))
        << road::readText(mapPath()).toStdString();
    // The companion came up with the meeting, the indicator away; closed, the indicator takes its place.
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    const std::optional<road::Shown> recording = waitShown(face(QStringLiteral("Recording meeting")));
    ASSERT_TRUE(recording.has_value()) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(focusEditor(editorPid)) << "the focus stays on " << focusedWindow() << "\n"
                                        << road::readText(mapPath()).toStdString();

    // The clock advances on the recording face at the top of the screen.
    const std::optional<road::Shown> panel = settledIndicatorWindow();
    ASSERT_TRUE(panel.has_value());
    EXPECT_LE(panel->rect.top(), 40);
    const std::optional<int> first = elapsedSeconds();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(test::waitFor([&] { return elapsedSeconds().value_or(0) >= *first + 2; }, 6000));
    saveScreen(desk, QStringLiteral("indicator-road-recording"));

    // A phrase: within about two seconds of its end the streaming preview has its words.
    QString error;
    QElapsedTimer spoken;
    spoken.start();
    ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
    const qint64 phraseMs = qint64(sentenceSamples) * 1000 / 16000;
    static const QRegularExpression partial(
        QStringLiteral("speech-preview: partial epoch=\\d+ final=\\w+ chars=[1-9]"));
    EXPECT_TRUE(test::waitFor([&] { return partial.match(app->log()).hasMatch(); }, int(phraseMs) + 30000))
        << app->log().toStdString();
    EXPECT_LE(spoken.elapsed(), phraseMs + qint64(2500 * test::timingScale())) << "the first preview words came late";
    EXPECT_EQ(focusedPid(), editorPid);

    // Pause freezes the clock under "Paused"; Resume counts on from there. Each brings the companion back.
    const auto logged = [&](const QString& line) {
        const qsizetype before = app->log().count(line);
        return [this, line, before] { return app->log().count(line) > before; };
    };
    // The click turns the meeting at once, and the companion comes back with its pill turned; the recorder takes the
    // pause (and the resume) once a drain that holds its queue has decoded, which on a loaded machine may take as
    // long as the chunk lasted.
    const auto companionPill = [&](const QString& name) {
        return map()
            .first([name](const road::Shown& s) {
                return s.object == QLatin1String("companionPauseResume") && s.name == name && !s.rect.isEmpty();
            })
            .has_value();
    };
    const auto pausedLogged = logged(QStringLiteral("meeting: paused"));
    ASSERT_TRUE(clickUntil(desk, pill(QStringLiteral("Pause")), [&] {
        return companionPill(QStringLiteral("Resume"));
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(test::waitFor(pausedLogged, road::uiBudget(120000))) << app->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(face(QStringLiteral("Paused")))) << road::readText(mapPath()).toStdString();
    EXPECT_EQ(focusedPid(), editorPid);
    const std::optional<int> paused = elapsedSeconds();
    ASSERT_TRUE(paused.has_value());
    EXPECT_FALSE(test::waitFor([&] { return elapsedSeconds() != paused; }, 2500)) << "the paused clock stands still";
    saveScreen(desk, QStringLiteral("indicator-road-paused"));
    const auto resumedLogged = logged(QStringLiteral("meeting: resumed"));
    QElapsedTimer resumed;
    resumed.start();
    ASSERT_TRUE(clickUntil(desk, pill(QStringLiteral("Resume")), [&] {
        return companionPill(QStringLiteral("Pause"));
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(test::waitFor(resumedLogged, road::uiBudget(120000))) << app->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(face(QStringLiteral("Recording meeting")))) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(test::waitFor([&] { return elapsedSeconds().value_or(0) >= *paused + 2; }, road::uiBudget(6000)));
    // Counted through the pause, the clock would stand at least two seconds (the watch above) past this bound.
    EXPECT_LE(elapsedSeconds().value_or(0), *paused + int((resumed.elapsed() + 999) / 1000))
        << "the clock goes on from where it stood";
    EXPECT_EQ(focusedPid(), editorPid);

    // Dragged by its face to the lower left; a drag the window did not follow (seen on a loaded machine) is made
    // again from where the face stands.
    std::optional<road::Shown> dragged;
    const auto draggedDown = [&] {
        dragged = indicatorWindow();
        return dragged && dragged->rect.top() >= panel->rect.top() + 390;
    };
    for (int attempt = 0; attempt < 2 && !draggedDown(); ++attempt) {
        const std::optional<road::Shown> title = waitSettled(face(QStringLiteral("Recording meeting")));
        ASSERT_TRUE(title.has_value());
        const QPoint grab = title->rect.center();
        const QPoint moved(grab.x() - 300, grab.y() + 400);
        xdotool({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
            QString::number(grab.x() - 150), QString::number(grab.y() + 200), QStringLiteral("mousemove"),
            QString::number(moved.x()), QString::number(moved.y()), QStringLiteral("mouseup"), QStringLiteral("1")});
        if (!test::waitFor(draggedDown, 5000))
            std::cerr << "the indicator did not follow the drag; dragging it again\n";
    }
    ASSERT_TRUE(draggedDown()) << road::readText(mapPath()).toStdString();
    EXPECT_NEAR(dragged->rect.left(), panel->rect.left() - 300, 3);
    EXPECT_EQ(focusedPid(), editorPid);

    // A few words more, then Stop: the companion comes back and its summarizing bar shows the save's steps until the
    // note is written; the indicator stays away.
    ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, int(phraseMs) + 1000);
    ASSERT_TRUE(clickUntil(desk, pill(QStringLiteral("Stop")), [&] { return !indicatorWindow(); }))
        << road::readText(mapPath()).toStdString();
    const QStringList steps = followTheSave({QStringLiteral("meeting: structured + saved in")});
    EXPECT_TRUE(steps.contains(QStringLiteral("Structuring notes"))) << steps.join('|').toStdString();
    EXPECT_EQ(focusedPid(), editorPid);
    const QStringList notes = meetingNotes();
    ASSERT_EQ(notes.size(), 1) << app->log().toStdString();
    const QString note = road::readText(notes.first());
    EXPECT_FALSE(note.contains(QStringLiteral(" \u2026"))) << "no preview marker in the note\n" << note.toStdString();
    EXPECT_FALSE(section(note, QStringLiteral("## Transcript")).isEmpty()) << note.toStdString();

    // Launched again, the next meeting's indicator stands where it was left.
    // (No preferences handed over this time: the application keeps what it stored.)
    const QString config = app->configDir();
    const std::string leftAt = storedPlace(config);
    app.reset();
    const std::string storedAtQuit = storedPlace(config);
    app = std::make_unique<Application>(home, x->display(), pulse.serverAddress(), QJsonObject(), adjustEnvironment);
    ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
    waitForTheMainWindowsFocus();
    ASSERT_TRUE(focusEditor(editorPid)) << "the focus stays on " << focusedWindow();
    startByHotKey(desk);
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(face(QStringLiteral("Recording meeting")), 60000)) << app->log().toStdString();
    const std::optional<road::Shown> again = settledIndicatorWindow();
    ASSERT_TRUE(again.has_value());
    // Centred where it was left: the place is kept from the last face, whose width the next meeting's first face
    // nearly has.
    const auto where = [&] {
        return "stored " + leftAt + " after the drag, " + storedAtQuit + " after the quit, " + storedPlace(config)
            + " now\n" + road::readText(mapPath()).toStdString() + app->log().toStdString();
    };
    EXPECT_NEAR(again->rect.center().x(), dragged->rect.center().x(), 30) << where();
    EXPECT_NEAR(again->rect.top(), dragged->rect.top(), 3) << where();
    ASSERT_TRUE(clickUntil(desk, pill(QStringLiteral("Stop")), [&] { return !indicatorWindow(); }))
        << road::readText(mapPath()).toStdString();
    followTheSave();
    app.reset();
}

TEST_F(MeetingIndicatorRoad, ASilentMeetingAsksStillMeetingAfterFiveMinutesAndEndStopsIt)
{
    // The meeting's clock runs twenty times faster: five minutes in fifteen seconds.
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = appearance(), .environment = [](QProcessEnvironment& env) {
             env.insert(QStringLiteral("TOLLVANE_MEETING_CLOCK_RATE"), QStringLiteral("20"));
         }});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startByHotKey(desk);
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(face(QStringLiteral("Recording meeting")), 60000)) << app->log().toStdString();
    const std::optional<road::Shown> nudge = waitShown(face(QStringLiteral("Still meeting?")), 60000);
    ASSERT_TRUE(nudge.has_value()) << app->log().toStdString();
    EXPECT_EQ(nudge->text, QStringLiteral("Pauses in 5 minutes"));
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: idle nudge shown"))) << app->log().toStdString();
    saveScreen(desk, QStringLiteral("indicator-road-idle-nudge"));
    EXPECT_TRUE(clickUntil(desk, pill(QStringLiteral("End")), [&] {
        return app->log().contains(QStringLiteral("meeting: idle nudge ended the meeting via End"));
    })) << app->log().toStdString();
    followTheSave({QStringLiteral("meeting: nothing captured")});
    EXPECT_FALSE(app->log().contains(QStringLiteral("idle auto-paused"))) << app->log().toStdString();
    app.reset();
}
