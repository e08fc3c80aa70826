// A call noticed on its own, with the application's own binary: a stand-in call application (a window titled as a
// Zoom meeting and a recording stream under Zoom's id) joins; the bar offers the call; Start records it; when the
// call leaves, the capture ends by itself and the note carries the call's source and cleaned title. The call
// comes back within a minute: Start again, Stop, and the same note holds the second words after "Resumed at".
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iostream>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString kFirst = QStringLiteral("please send the quarterly report to the marketing team before friday");
const QString kSecond = QStringLiteral("we will review the budget numbers with the finance team next monday");
const QByteArray kDetectedCallNote
    = R"({"title": "Report and budget", "summary": "The report goes out.", "attendees": [], )"
      R"("decisions": [], "action_items": [], "tags": [], "project": ""})";

class CallDetectionRoad : public MeetingRoad {
protected:
    void SetUp() override
    {
        MeetingRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        QString why;
        const QString dir = test::makeTempDir(QStringLiteral("voices"));
        firstWav = dir + QStringLiteral("/first.wav");
        secondWav = dir + QStringLiteral("/second.wav");
        ASSERT_TRUE(test::speak(kFirst, QStringLiteral("awb"), firstWav, &why)) << why.toStdString();
        ASSERT_TRUE(test::speak(kSecond, QStringLiteral("awb"), secondWav, &why)) << why.toStdString();
    }
    void TearDown() override
    {
        for (QProcess* p : {&stream, &window})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        MeetingRoad::TearDown();
    }
    // The call application's window: its class is Zoom's id, its title a meeting's.
    void openCallWindow()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        window.setProcessEnvironment(env);
        window.start(QStringLiteral("xterm"),
            {QStringLiteral("-class"), QStringLiteral("zoom"), QStringLiteral("-T"), QStringLiteral("Weekly sync - Zoom"),
                QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
        ASSERT_TRUE(window.waitForStarted()) << window.errorString().toStdString();
    }
    // The call joins: a real recording client of the room's microphone under the call application's id. A
    // browser records from a helper whose parent was started with the debugging port, as Chromium's audio
    // service is.
    void joinCall(const QString& id = QStringLiteral("us.zoom.Zoom"), std::optional<quint16> debuggingPort = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_PROP"), QStringLiteral("application.id=") + id);
        stream.setProcessEnvironment(env);
        stream.setStandardOutputFile(QProcess::nullDevice());
        const QStringList record = {QStringLiteral("--record"), QStringLiteral("--server=") + pulse.serverAddress(),
            QStringLiteral("--device=") + QString::fromLatin1(kRoomMicrophone),
            QStringLiteral("--property=application.id=") + id};
        if (debuggingPort) {
            QStringList args = {QStringLiteral("-c"), QStringLiteral("pacat \"$@\"; true"),
                QStringLiteral("--remote-debugging-port=%1").arg(*debuggingPort)};
            stream.start(QStringLiteral("sh"), args + record);
        } else
            stream.start(QStringLiteral("pacat"), record);
        ASSERT_TRUE(stream.waitForStarted()) << stream.errorString().toStdString();
    }
    // The whole screen, when the run asks for pictures (TOLLVANE_SCREENSHOTS), named for the appearance.
    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(dir, name, qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light")));
        QProcess::execute(QStringLiteral("import"),
            {QStringLiteral("-display"), x->display(), QStringLiteral("-window"), QStringLiteral("root"), file});
    }
    void leaveCall()
    {
        stream.terminate();
        ASSERT_TRUE(stream.waitForFinished(5000));
    }
    std::optional<road::Shown> barTitled(const QString& prefix)
    {
        return waitShown([prefix](const road::Shown& s) {
            return s.kind == QLatin1String("bar") && s.text.startsWith(prefix) && !s.rect.isEmpty();
        }, 30000);
    }
    static bool barOffersZoom(const road::Shown& s)
    {
        return s.kind == QLatin1String("bar") && s.text.startsWith(QLatin1String("Zoom")) && !s.rect.isEmpty();
    }
    static bool barStart(const road::Shown& s)
    {
        return s.kind == QLatin1String("barButton") && s.object == QLatin1String("start") && !s.rect.isEmpty();
    }
    static bool recordingZoom(const road::Shown& s)
    {
        return s.kind == QLatin1String("face") && s.name == QLatin1String("Recording Zoom");
    }
    // The bar offers Zoom; Start; the meeting records.
    void startFromBar(road::Desk& desk)
    {
        ASSERT_TRUE(waitShown(&CallDetectionRoad::barOffersZoom, 30000))
            << road::readText(mapPath()).toStdString() << app->log().toStdString();
        const QString recording = QStringLiteral("meeting: recording…");
        const qsizetype before = app->log().count(recording);
        ASSERT_TRUE(clickUntil(desk, &CallDetectionRoad::barStart,
            [&] { return app->log().count(QStringLiteral("huddle-detect: accepted → starting capture (zoom)")) > 0
                      && app->log().count(recording) > before; }, 60000))
            << app->log().toStdString();
    }
    QString firstWav;
    QString secondWav;
    QProcess window;
    QProcess stream;
};

} // namespace

TEST_F(CallDetectionRoad, ACallIsOfferedRecordedEndedWithTheCallAndContinuedWhenItComesBack)
{
    test::FakeHttpServer ollama;
    const QJsonObject message {{"role", "assistant"}, {"content", QString::fromUtf8(kDetectedCallNote)}};
    const QByteArray answer = QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson();
    for (int i = 0; i < 4; ++i)
        ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, answer));
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light")), .ollama = ollama.baseUrl(),
            .cleanup = true});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    openCallWindow();
    joinCall();

    screenshot(QStringLiteral("call-offered"));
    ASSERT_NO_FATAL_FAILURE(startFromBar(desk));
    // The indicator stands in for the companion window, which comes up with the call.
    ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    EXPECT_TRUE(waitShown(&CallDetectionRoad::recordingZoom)) << road::readText(mapPath()).toStdString();
    screenshot(QStringLiteral("call-recording"));
    // A call application cannot be asked whether the user is muted: said once, and nothing is dropped.
    EXPECT_TRUE(test::waitFor([&] {
        return app->log().contains(
            QStringLiteral("meeting: mute-follow unavailable source=us.zoom.Zoom reason=no in-family browser"));
    })) << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: app context captured (app=zoom, window=present")))
        << app->log().toStdString();

    QString error;
    const QStringList before = meetingNotes();
    ASSERT_TRUE(sayInRoom(firstWav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    leaveCall();
    // Three evaluations without the call, 2 s apart: the capture ends by itself.
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("huddle-detect: source ended → stopping capture")); },
        road::uiBudget(10000)))
        << app->log().toStdString();
    QString note;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const QString& path : meetingNotes())
                if (!before.contains(path))
                    note = path;
            return !note.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
        },
        120000))
        << app->log().toStdString();
    const QString first = road::readText(note);
    EXPECT_TRUE(first.contains(QStringLiteral("Weekly sync"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Weekly sync - Zoom"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("zoom"))) << "the note names its source\n" << first.toStdString();
    EXPECT_LE(test::wordErrorRate(kFirst, section(first, QStringLiteral("## Transcript"))), 0.6) << first.toStdString();

    // The call comes back within the minute: offered again, and its note continues.
    const qsizetype saves = app->log().count(QStringLiteral("meeting: structured + saved in"));
    joinCall();
    ASSERT_NO_FATAL_FAILURE(startFromBar(desk));
    ASSERT_TRUE(sayInRoom(secondWav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 1500);
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().count(QStringLiteral("meeting: structured + saved in")) > saves
                  || road::readText(note).contains(QStringLiteral("Resumed at")); },
        120000))
        << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return road::readText(note).contains(QStringLiteral("Resumed at")); }, 30000))
        << road::readText(note).toStdString() << app->log().toStdString();
    EXPECT_EQ(meetingNotes().size(), before.size() + 1) << "the second part went into the same note";
    const QString both = road::readText(note);
    const QString after = both.mid(both.indexOf(QStringLiteral("Resumed at")));
    EXPECT_LE(test::wordErrorRate(kSecond, section(QStringLiteral("\n## T\n") + after, QStringLiteral("## T"))), 0.7)
        << both.toStdString();
}

// Each kind of call is offered by its own name: the call applications by their ids, a Google Meet call from the
// tab list of a browser opened with its debugging port. Ignore puts the offer away.
TEST_F(CallDetectionRoad, EachCallIsOfferedByItsNameAndIgnoreDismissesIt)
{
    test::FakeHttpServer devtools;
    const QByteArray tabs = R"([{"type": "page", "url": "https://meet.google.com/abc-defg-hij", "title": "Meet - abc-defg-hij",
        "webSocketDebuggerUrl": "ws://127.0.0.1:1/devtools/page/A"}])";
    for (int i = 0; i < 200; ++i)
        devtools.enqueue("GET", "/json/list", test::FakeHttpResponse::json(200, tabs));
    launchMapped(test::makeTempDir(QStringLiteral("home")),
        {.appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light"))});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    struct Call {
        QString id;
        std::optional<quint16> port;
        QString shown;
        QString shot;
    };
    const Call calls[] = {{QStringLiteral("teams"), std::nullopt, QStringLiteral("Microsoft"), QStringLiteral("prompt-teams")},
        {QStringLiteral("com.slack.Slack"), std::nullopt, QStringLiteral("Slack"), QStringLiteral("prompt-slack")},
        {QStringLiteral("discord"), std::nullopt, QStringLiteral("Discord"), QStringLiteral("prompt-discord")},
        {QStringLiteral("chromium"), devtools.port(), QStringLiteral("Google"), QStringLiteral("prompt-meet")}};
    for (const Call& call : calls) {
        SCOPED_TRACE(call.id.toStdString());
        joinCall(call.id, call.port);
        ASSERT_TRUE(barTitled(call.shown)) << road::readText(mapPath()).toStdString() << app->log().toStdString();
        screenshot(call.shot);
        const auto ignore = [](const road::Shown& s) {
            return s.kind == QLatin1String("barButton") && s.object == QLatin1String("ignore") && !s.rect.isEmpty();
        };
        ASSERT_TRUE(clickUntil(desk, ignore, [&] { return !map().first(ignore).has_value(); }))
            << road::readText(mapPath()).toStdString();
        leaveCall();
    }
    EXPECT_TRUE(app->log().contains(QStringLiteral("huddle-detect: input sources = [google-meet]"))) << app->log().toStdString();
}
