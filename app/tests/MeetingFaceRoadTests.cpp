// What a meeting shows the user, with the application's own binary under the private X server and PulseAudio of
// the other meeting roads: a second click where Pause was resumes and never stops, a meeting recovered at launch
// offers its note on a banner, and quitting mid-meeting asks first. TOLLVANE_SCREENSHOTS (a folder) keeps pictures
// of what showed in the run's appearance (TOLLVANE_APPEARANCE, "light" or "dark").
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingCheckpoint.h"

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingFaceRoad : public MeetingRoad {
protected:
    QString home;
    QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");

    void launchHere()
    {
        // No language model answers: the note keeps its transcript, at once.
        launchMapped(home, {.appearance = appearance, .ollama = QStringLiteral("http://127.0.0.1:9")});
    }
    static std::function<bool(const road::Shown&)> pill(const QString& title)
    {
        return [title](const road::Shown& s) {
            return s.kind == QLatin1String("pill") && s.object == title && !s.rect.isEmpty();
        };
    }
    static std::function<bool(const road::Shown&)> faceShown(const QString& title)
    {
        return [title](const road::Shown& s) { return s.kind == QLatin1String("face") && s.object == title; };
    }
    static std::function<bool(const road::Shown&)> button(const QString& text)
    {
        return [text](const road::Shown& s) {
            return s.kind == QLatin1String("widget") && s.text == text && !s.rect.isEmpty();
        };
    }
    void shot(road::Desk& desk, const QString& name)
    {
        if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
            desk.shot(desk.root())
                .save(shots + u'/' + name + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance)
                    + QStringLiteral(".png"));
    }
    QStringList meetingNotes() const
    {
        return QDir(vault + QStringLiteral("/meetings")).entryList({QStringLiteral("*.md")}, QDir::Files);
    }
};

} // namespace

// The paused face is narrower than the recording one; were it centred, Stop would land where Pause was. The
// indicator stands in for the companion, which each step of the meeting brings back: it is closed before each click.
TEST_F(MeetingFaceRoad, AfterPauseASecondClickWherePauseWasResumesAndNeverStops)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    const std::optional<road::Shown> pause = waitSettled(pill(QStringLiteral("Pause")));
    ASSERT_TRUE(pause.has_value()) << road::readText(mapPath()).toStdString();
    shot(desk, QStringLiteral("indicator-recording"));
    const QPoint where = pause->rect.center();
    desk.click(where);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("meeting: paused")); }, 10000))
        << app->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(faceShown(QStringLiteral("Paused")))) << road::readText(mapPath()).toStdString();
    const std::optional<road::Shown> resume = waitSettled(pill(QStringLiteral("Resume")));
    ASSERT_TRUE(resume.has_value());
    EXPECT_TRUE(resume->rect.contains(where)) << "Resume stands where Pause stood";
    shot(desk, QStringLiteral("indicator-paused"));
    desk.click(where);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("meeting: resumed")); }, 10000))
        << app->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    ASSERT_TRUE(waitShown(faceShown(QStringLiteral("Recording meeting")))) << road::readText(mapPath()).toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("meeting-forensics: stop reason"))) << app->log().toStdString();
    const std::optional<road::Shown> pauseAgain = waitSettled(pill(QStringLiteral("Pause")));
    ASSERT_TRUE(pauseAgain.has_value());
    EXPECT_EQ(pauseAgain->rect, pause->rect) << "the controls keep their place between faces";
    stopFromTray(desk);
    followTheSave();
}

// A meeting that never became a note (its checkpoint left by a killed run) is made a note at launch, and the main
// window's banner offers it until the user opens it.
TEST_F(MeetingFaceRoad, AMeetingRecoveredAtLaunchShowsItsBannerAndOpenNoteOpensIt)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share/Marrowbeck");
    QDir().mkpath(data);
    MeetingCheckpoint checkpoint;
    checkpoint.sessionID = QStringLiteral("120000-00FACE01");
    checkpoint.transcript = QStringLiteral("Me: the budget review moves to thursday afternoon");
    checkpoint.meetingStartedAtISO = QStringLiteral("2026-12-28T12:00:00Z");
    checkpoint.lastUpdatedISO = QStringLiteral("2026-12-28T12:05:00Z");
    checkpoint.sourceSlug = QStringLiteral("marrowbeck");
    ASSERT_TRUE(MeetingCheckpointStore {data + QStringLiteral("/meeting-checkpoint.json")}.write(
        checkpoint, vaultcrypto::VaultLockState::plaintext()));
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 60000)) << app->log().toStdString();
    const std::optional<road::Shown> open = waitSettled(button(QStringLiteral("Open Note")), 30000);
    ASSERT_TRUE(open.has_value()) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    EXPECT_TRUE(map().first([](const road::Shown& s) {
        return s.kind == QLatin1String("widget")
            && s.text == QLatin1String("Tollvane quit during a meeting. Its note was saved from what was recorded.");
    })) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(app->log().contains(
        QStringLiteral("main window: showing recovered-meeting banner for meeting ") + checkpoint.sessionID))
        << app->log().toStdString();
    shot(desk, QStringLiteral("recovered-meeting-banner"));
    ASSERT_TRUE(clickOn(desk, button(QStringLiteral("Open Note"))));
    EXPECT_TRUE(test::waitFor([&] { return !map().first(button(QStringLiteral("Open Note"))); }, road::uiBudget(10000)))
        << road::readText(mapPath()).toStdString();
    const QString stem = QFileInfo(meetingNotes().front()).completeBaseName();
    EXPECT_TRUE(test::waitFor([&] { return road::readText(mapPath()).contains(stem); }, road::uiBudget(10000)))
        << "the recovered note did not open\n"
        << road::readText(mapPath()).toStdString();
}

// A meeting that ended but whose note could not be written (a full disk) kept its transcript in the checkpoint: the
// next launch files it, and the banner says so without saying Tollvane quit during the meeting.
TEST_F(MeetingFaceRoad, AMeetingWhoseNoteCouldNotBeWrittenIsFiledAtLaunchWithoutSayingTollvaneQuit)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share/Marrowbeck");
    QDir().mkpath(data);
    MeetingCheckpoint checkpoint;
    checkpoint.sessionID = QStringLiteral("120000-00FACE02");
    checkpoint.transcript = QStringLiteral("Me: the budget review moves to thursday afternoon");
    checkpoint.meetingStartedAtISO = QStringLiteral("2026-12-28T12:00:00Z");
    checkpoint.lastUpdatedISO = QStringLiteral("2026-12-28T12:05:00Z");
    checkpoint.sourceSlug = QStringLiteral("marrowbeck");
    checkpoint.ended = true;
    ASSERT_TRUE(MeetingCheckpointStore {data + QStringLiteral("/meeting-checkpoint.json")}.write(
        checkpoint, vaultcrypto::VaultLockState::plaintext()));
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 60000)) << app->log().toStdString();
    ASSERT_TRUE(waitSettled(button(QStringLiteral("Open Note")), 30000).has_value())
        << road::readText(mapPath()).toStdString() << app->log().toStdString();
    const auto says = [&](const char* text) {
        return map()
            .first([text](const road::Shown& s) {
                return s.kind == QLatin1String("widget") && s.text == QLatin1String(text);
            })
            .has_value();
    };
    EXPECT_TRUE(says("A meeting's note couldn't be written when it ended. It has been saved now."))
        << road::readText(mapPath()).toStdString();
    EXPECT_FALSE(says("Tollvane quit during a meeting. Its note was saved from what was recorded."));
    shot(desk, QStringLiteral("kept-meeting-banner"));
}

// A call whose other side delivers only silence while the user speaks for a minute: the face says so in place of
// its title (the sink the call would play into plays nothing here).
TEST_F(MeetingFaceRoad, ACallLaneSilentForAMinuteWhileTheUserSpeaksIsSaidOnTheFace)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    ASSERT_NO_FATAL_FAILURE(companionBackThenClosed(desk));
    const QString said = QStringLiteral("meeting: them lane silent for 60 s while the other lane heard speech");
    QElapsedTimer speaking;
    speaking.start();
    while (!app->log().contains(said) && speaking.elapsed() < 240000) {
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
    }
    ASSERT_TRUE(app->log().contains(said)) << app->log().toStdString();
    ASSERT_TRUE(waitShown(faceShown(QStringLiteral("No call audio while you speak. Check the call's sound.")), 30000))
        << road::readText(mapPath()).toStdString();
    shot(desk, QStringLiteral("indicator-call-lane-silent"));
    stopFromTray(desk);
    followTheSave();
}

// Quit from the tray mid-meeting asks: Cancel keeps the meeting recording, Save and Quit writes its note and then
// quits.
TEST_F(MeetingFaceRoad, QuittingMidMeetingAsksAndSaveAndQuitWritesTheNoteFirst)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    QString why;
    ASSERT_TRUE(sayInRoom(wav, &why)) << why.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    const auto quitFromTray = [&] {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Quit Tollvane"))));
    };
    quitFromTray();
    ASSERT_TRUE(waitShown(button(QStringLiteral("Save and Quit")))) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(map().first(button(QStringLiteral("Quit Now"))));
    shot(desk, QStringLiteral("quit-mid-meeting"));
    ASSERT_TRUE(clickOn(desk, button(QStringLiteral("Cancel"))));
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("quit: cancelled")); }, 10000));
    EXPECT_TRUE(app->running());
    // The meeting goes on beside its companion.
    EXPECT_TRUE(map().first(&MeetingRoad::isCompanionWindow)) << road::readText(mapPath()).toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("meeting-forensics: stop reason"))) << app->log().toStdString();

    quitFromTray();
    ASSERT_TRUE(clickOn(desk, button(QStringLiteral("Save and Quit")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !app->running(); }, 120000)) << app->log().toStdString();
    ASSERT_EQ(meetingNotes().size(), 1) << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: structured + saved in"))) << app->log().toStdString();
}

// A meeting whose microphone is muted, with the companion up as it is at every start: the companion says so under
// its clock, as the indicator would in its place.
TEST_F(MeetingFaceRoad, AMutedMicrophoneIsSaidInTheCompanionStandingInFront)
{
    home = test::makeTempDir(QStringLiteral("home"));
    QString why;
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-source-mute"), QString::fromLatin1(kRoomMicrophone), QStringLiteral("1")},
        nullptr, &why))
        << why.toStdString();
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    const std::optional<road::Shown> companion = waitShown(&MeetingRoad::isCompanionWindow, 30000);
    ASSERT_TRUE(companion) << road::readText(mapPath()).toStdString();
    const QString muted = QStringLiteral("Mic not picking up your voice. Check your microphone.");
    const std::optional<road::Shown> said = waitShown(
        [&](const road::Shown& s) {
            return s.window == companion->window && s.kind == QLatin1String("widget")
                && s.object == QLatin1String("meetingCompanionLaneWarning") && s.text == muted && !s.rect.isEmpty();
        },
        90000);
    ASSERT_TRUE(said) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    // Under the clock, within the window.
    const std::optional<road::Shown> clock = map().first([&](const road::Shown& s) {
        return s.window == companion->window && s.object == QLatin1String("meetingCompanionElapsed");
    });
    ASSERT_TRUE(clock);
    EXPECT_GT(said->rect.top(), clock->rect.top()) << "the line stands under the clock";
    EXPECT_TRUE(companion->rect.contains(said->rect)) << "the line stands inside the window";
    EXPECT_FALSE(map().first(&MeetingRoad::isIndicatorWindow)) << "the indicator stands beside the companion";
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
        desk.shot(companion->window.toUInt(nullptr, 16))
            .save(shots + QStringLiteral("/companion-mic-muted")
                + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    stopFromTray(desk);
    followTheSave();
}
