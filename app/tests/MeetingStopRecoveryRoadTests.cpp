// Meetings ended as a user ends them, with the application's own binary: killed right after Stop Meeting, during
// the last chunk's decode, the next start makes the note from the audio the meeting left on disk; paused, what is
// said after the click is in no note, neither this meeting's nor the next one's. The private X server and
// PulseAudio of the other meeting roads; flite speaks into the room's microphone.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include "testing/SpeechFixtures.h"

#include <QRegularExpression>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingStopRecoveryRoad : public MeetingRoad {
protected:
    QString home;

    QString checkpointPath() const { return app->dataDir() + QStringLiteral("/meeting-checkpoint.json"); }
    QString markerPath() const { return app->dataDir() + QStringLiteral("/meeting-session.marker"); }
    static std::function<bool(const road::Shown&)> pill(const QString& title)
    {
        return [title](const road::Shown& s) {
            return s.kind == QLatin1String("pill") && s.object == title && !s.rect.isEmpty();
        };
    }
    static QString words(QString transcript)
    {
        transcript.remove(QStringLiteral("Me: "));
        return transcript.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    }
};

} // namespace

TEST_F(MeetingStopRecoveryRoad, AKillRightAfterStopLosesNothingTheNextStartMakesTheNote)
{
    home = test::makeTempDir(QStringLiteral("home"));
    // No language model answers: the note keeps its transcript, at once.
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        // The sentence is shorter than a chunk: every word of it is in the chunk Stop decodes.
        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));
    }
    // Killed as soon as the recorder takes the stop: the last decode is under way, no note is written yet.
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("meeting-forensics: stop reason=user-stop")); }, 30000))
        << app->log().toStdString();
    app->killHard();
    ASSERT_TRUE(meetingNotes().isEmpty()) << "the kill came after the note: " << app->log().toStdString();
    ASSERT_TRUE(QFile::exists(markerPath()));
    const std::optional<MeetingCheckpoint> checkpoint
        = MeetingCheckpointStore::read(checkpointPath(), vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint.has_value()) << "no checkpoint before the last decode";
    const MeetingAudioSpill spill = MeetingAudioSpill::besideCheckpoint(checkpointPath());
    EXPECT_GT(spill.lane(AudioSource::mic).sampleCount(checkpoint->sessionID), 16000);

    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 90000)) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(markerPath()); }, 30000)) << app->log().toStdString();
    ASSERT_EQ(meetingNotes().size(), 1);
    const QString note = road::readText(meetingNotes().front());
    EXPECT_TRUE(note.contains(QStringLiteral("session: ") + checkpoint->sessionID)) << note.toStdString();
    const QString heard = words(section(note, QStringLiteral("## Transcript")));
    EXPECT_LE(test::wordErrorRate(kSentence, heard), test::kCapturedSentenceBound) << note.toStdString();
    // Nothing is left for another start: the audio went with the checkpoint once the note was written.
    EXPECT_FALSE(QFile::exists(checkpointPath()));
    EXPECT_FALSE(spill.exists(checkpoint->sessionID));
    // A pause in the speech may have cut the chunk before the stop, its words then in the checkpoint already;
    // else the spilled audio is decoded at the start.
    EXPECT_TRUE(
        app->log().contains(QStringLiteral("meeting: checkpoint recovery — the meeting's spilled audio decoded"))
        || app->log().contains(QStringLiteral("meeting: chunk boundary cut (speechPause)")))
        << app->log().toStdString();
}

TEST_F(MeetingStopRecoveryRoad, WordsSaidRightAfterPauseAreInNoNoteNeitherThisMeetingsNorTheNext)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString afterPause = home + QStringLiteral("/after-pause.wav");
    QString why;
    ASSERT_TRUE(test::speak(
        QStringLiteral("the purple elephant dances quietly under the bridge"), QStringLiteral("slt"), afterPause, &why))
        << why.toStdString();
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    ASSERT_TRUE(sayInRoom(wav, &why)) << why.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    // The indicator stands in for the companion window: its Pause is reached with the companion closed.
    ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    ASSERT_TRUE(clickOn(desk, pill(QStringLiteral("Pause")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(sayInRoom(afterPause, &why)) << why.toStdString(); // said at once after the click
    ASSERT_TRUE(
        test::waitFor([&] { return app->log().contains(QStringLiteral("meeting-forensics: drain mic")); }, 30000));
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 60000)) << app->log().toStdString();
    const QString first = road::readText(meetingNotes().front());
    const QString heard = words(section(first, QStringLiteral("## Transcript")));
    EXPECT_LE(test::wordErrorRate(kSentence, heard), test::kCapturedSentenceBound) << first.toStdString();
    for (const char* word : {"purple", "elephant", "bridge", "quietly"})
        EXPECT_FALSE(heard.contains(QLatin1String(word))) << word << " was said after Pause\n" << first.toStdString();

    // The next meeting hears nobody: it saves nothing, and nothing of the words after Pause.
    const qsizetype nothing = app->log().count(QStringLiteral("meeting: nothing captured"));
    startFromTray(desk);
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor(
        [&] {
            return app->log().count(QStringLiteral("meeting: nothing captured")) > nothing || meetingNotes().size() > 1;
        },
        60000))
        << app->log().toStdString();
    for (const QString& note : meetingNotes())
        EXPECT_FALSE(road::readText(note).contains(QStringLiteral("elephant"))) << road::readText(note).toStdString();
}

// A log-out mid-meeting: the terminate signal ends the meeting, its note is saved, and the process is gone within
// seconds (the signal's quit used to be cancelled by the companion, and the meeting recorded on).
TEST_F(MeetingStopRecoveryRoad, ATerminateSignalMidMeetingSavesTheNoteAndExits)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    ASSERT_TRUE(waitShown(&MeetingRoad::isCompanionWindow, 30000)) << road::readText(mapPath()).toStdString();
    QString why;
    ASSERT_TRUE(sayInRoom(wav, &why)) << why.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    ASSERT_TRUE(app->terminate(20000)) << "still running after the signal\n" << app->log().toStdString();
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    const QString log = app->log();
    EXPECT_TRUE(log.contains(QStringLiteral("quit: signal mid-meeting"))) << log.toStdString();
    if (meetingNotes().isEmpty()) {
        // Past the bound the note is made from the checkpoint at the next start.
        ASSERT_TRUE(QFile::exists(checkpointPath())) << log.toStdString();
        launchIn(home, false);
        ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 90000)) << app->log().toStdString();
    }
    ASSERT_EQ(meetingNotes().size(), 1);
    const QString note = road::readText(meetingNotes().front());
    const QString heard = words(section(note, QStringLiteral("## Transcript")));
    EXPECT_LE(test::wordErrorRate(kSentence, heard), test::kCapturedSentenceBound) << note.toStdString();
}

// With no audio server the start cannot record: the indicator that showed the start says so, with the reason,
// until the user closes it. TOLLVANE_SCREENSHOTS (a folder) keeps a picture of it in the run's appearance
// (TOLLVANE_APPEARANCE, "light" or "dark").
TEST_F(MeetingStopRecoveryRoad, AStartWithNoAudioServerSaysWhyWhereTheStartWasShown)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    launchMapped(home, {.appearance = appearance, .environment = [](QProcessEnvironment& env) {
                            env.insert(QStringLiteral("PULSE_SERVER"),
                                QStringLiteral("unix:/nonexistent/tollvane-no-audio-server"));
                        }});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane")))) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
    ASSERT_TRUE(clickOn(desk, &MeetingRoad::startRecordingButton)) << road::readText(mapPath()).toStdString();
    const auto failedFace = [](const road::Shown& s) {
        return s.kind == QLatin1String("face") && s.object == QLatin1String("Couldn't start recording");
    };
    const std::optional<road::Shown> failed = waitShown(failedFace, 60000);
    ASSERT_TRUE(failed) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    EXPECT_EQ(failed->text, QStringLiteral("no audio server")) << "the reason under the title";
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: start FAILED "))) << app->log().toStdString();
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
        desk.shot(desk.root())
            .save(shots + QStringLiteral("/start-failed")
                + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    ASSERT_TRUE(clickOn(desk, pill(QStringLiteral("Close"))));
    EXPECT_TRUE(test::waitFor([&] { return !map().first(failedFace).has_value(); }, road::uiBudget(10000)));
    EXPECT_TRUE(meetingNotes().isEmpty());
}

// The room's microphone unplugged mid-meeting and plugged back in: the meeting records from it again, and what is
// said then is in the note.
TEST_F(MeetingStopRecoveryRoad, AMicrophoneUnpluggedAndPluggedBackInIsHeardAgain)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    QString why;
    ASSERT_TRUE(pulse.unplugMicrophone(QString::fromLatin1(kRoomMicrophone), &why)) << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral(") went away (")); }, 30000))
        << app->log().toStdString();
    ASSERT_TRUE(addRoomMicrophone(&why)) << why.toStdString();
    ASSERT_TRUE(
        pulse.pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kRoomMicrophone)}, nullptr, &why))
        << why.toStdString();
    ASSERT_TRUE(waitMicrophoneBack()) << app->log().toStdString();
    ASSERT_TRUE(sayInRoom(wav, &why)) << why.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 60000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().front());
    EXPECT_LE(test::wordErrorRate(kSentence, words(section(note, QStringLiteral("## Transcript")))),
        test::kCapturedSentenceBound)
        << note.toStdString();
}

// Two voices, each turn after a pause of seconds: the other side asks on the speaker, the user answers in the room.
// The note's turns come in the order they were said.
TEST_F(MeetingStopRecoveryRoad, TurnsAfterLongPausesComeInTheOrderTheyWereSaid)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString question = home + QStringLiteral("/question.wav");
    const QString answer = home + QStringLiteral("/answer.wav");
    const QString answerText = QStringLiteral("we will review the budget numbers with the finance team next monday");
    QString why;
    ASSERT_TRUE(test::speak(kSentence, QStringLiteral("slt"), question, &why)) << why.toStdString();
    ASSERT_TRUE(test::speak(answerText, QStringLiteral("awb"), answer, &why)) << why.toStdString();
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    // The silence before a turn, four seconds of the meeting's time however the test's deadlines are stretched: a
    // stretched silence put the question across the chunk's fifteenth second, where a pause of the microphone cuts
    // it, and its two halves were stitched with words heard twice.
    const auto pause = [] { test::waitFor([] { return false; }, int(4000 / test::timeScale())); };
    pause();
    ASSERT_TRUE(pulse.play(question, &why)) << why.toStdString(); // the other side, on the speaker
    pause();
    ASSERT_TRUE(sayInRoom(answer, &why)) << why.toStdString(); // the user, in the room
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 90000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().front());
    const QString transcript = section(note, QStringLiteral("## Transcript"));
    // The other side's line is "Them" or, once its voice is known, "Speaker N".
    const QRegularExpressionMatch far
        = QRegularExpression(QStringLiteral("^(Them|Speaker \\d+): "), QRegularExpression::MultilineOption)
              .match(transcript);
    const qsizetype asked = far.hasMatch() ? far.capturedStart() : -1;
    const qsizetype farLabel = far.capturedLength();
    const qsizetype answered = transcript.indexOf(QStringLiteral("Me: "));
    ASSERT_GE(asked, 0) << note.toStdString();
    ASSERT_GE(answered, 0) << note.toStdString();
    EXPECT_LT(asked, answered) << "the reply came before its question\n" << note.toStdString();
    // Each turn holds its own sentence, a word misheard at most as any capture may (the recognizer at times hears
    // "budget numbers" as "bulge of numbers").
    // Where the chunks were cut, and what each lane heard, is in the application's log.
    EXPECT_LE(test::wordErrorRate(kSentence, words(transcript.mid(asked + farLabel, answered - asked - farLabel))),
        test::kCapturedSentenceBound)
        << note.toStdString() << app->log().toStdString();
    EXPECT_LE(test::wordErrorRate(answerText, words(transcript.mid(answered))), test::kCapturedSentenceBound)
        << note.toStdString() << app->log().toStdString();
}
