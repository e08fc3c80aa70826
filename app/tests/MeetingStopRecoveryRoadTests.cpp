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

#include <future>
#include <iostream>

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

// Under load the last chunk's decodes outlast the Stop and its previews stand in; the chunk holds the far side's two
// voices and the user taking turns. Once the decodes end the note has each turn on its own line in the order said,
// the far voices under the numbers the meeting gave them earlier, as a chunk decoded in time would have it.
TEST_F(MeetingStopRecoveryRoad, AChunkThatStoodInAtStopEndsWithItsTurnsInOrderAndItsVoicesNumbered)
{
    home = test::makeTempDir(QStringLiteral("home"));
    struct Said {
        bool far;
        QString voice;
        QString text;
        QStringList keywords; // words of this turn alone, any of which tells it
    };
    const Said firstVoice {true, QStringLiteral("slt"), kSentence, {QStringLiteral("quarterly"), QStringLiteral("marketing")}};
    const Said secondVoice {true, QStringLiteral("awb"), QStringLiteral("the doctor said i should drink more water every day"),
        {QStringLiteral("doctor"), QStringLiteral("water")}};
    const Said greeting {false, QStringLiteral("rms"), QStringLiteral("good morning everyone and thank you for joining"),
        {QStringLiteral("morning"), QStringLiteral("joining")}};
    // The last chunk's turns: the far side louder than the room, as a call's audio is, so no conversation pause cuts
    // the chunk between them.
    const QList<Said> turns = {
        {true, QStringLiteral("slt"), QStringLiteral("my computer keeps shutting down"),
            {QStringLiteral("computer"), QStringLiteral("shutting")}},
        {false, QStringLiteral("rms"), QStringLiteral("let us review the budget"), {QStringLiteral("budget"), QStringLiteral("review")}},
        {true, QStringLiteral("awb"), QStringLiteral("the children played in the garden"),
            {QStringLiteral("children"), QStringLiteral("garden")}},
        {false, QStringLiteral("rms"), QStringLiteral("my brother bought a new bicycle"),
            {QStringLiteral("brother"), QStringLiteral("bicycle")}},
    };
    QString why;
    const auto wavOf = [&](const Said& said, const QString& name) {
        const QString path = home + u'/' + name + QStringLiteral(".wav");
        EXPECT_TRUE(test::speak(said.text, said.voice, path, &why)) << why.toStdString();
        return path;
    };
    const auto seconds = [](const QString& wav) {
        const auto samples = AudioFileFeed::readWav(wav);
        return samples.isOk() ? double(samples.value().size()) / 16000 : 0.0;
    };
    const auto silence = [&](double length, const QString& name) {
        const QString path = home + u'/' + name + QStringLiteral(".wav");
        EXPECT_TRUE(test::sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path,
                                  QStringLiteral("trim"), QStringLiteral("0"), QString::number(length, 'f', 3)},
            &why))
            << why.toStdString();
        return path;
    };
    const QString first = wavOf(firstVoice, QStringLiteral("first"));
    const QString second = wavOf(secondVoice, QStringLiteral("second"));
    const QString hello = wavOf(greeting, QStringLiteral("hello"));
    // The far side's track and the room's, each silent while the other speaks.
    constexpr double gap = 0.6;
    QStringList far;
    QStringList room;
    double farEnd = 0;
    double roomEnd = 0;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        QString wav = wavOf(turns[i], QStringLiteral("turn%1").arg(i));
        if (!turns[i].far) {
            const QString quieter = home + QStringLiteral("/turn%1-room.wav").arg(i);
            ASSERT_TRUE(test::sox({wav, quieter, QStringLiteral("vol"), QStringLiteral("0.3")}, &why)) << why.toStdString();
            wav = quieter;
        }
        const double at = std::max(farEnd, roomEnd) + (i == 0 ? 0 : gap);
        QStringList& track = turns[i].far ? far : room;
        double& end = turns[i].far ? farEnd : roomEnd;
        if (at > end)
            track << silence(at - end, QStringLiteral("pad%1").arg(i));
        track << wav;
        end = at + seconds(wav);
    }
    const QString farTrack = home + QStringLiteral("/far.wav");
    const QString roomTrack = home + QStringLiteral("/room.wav");
    ASSERT_TRUE(test::sox(far + QStringList {farTrack}, &why)) << why.toStdString();
    ASSERT_TRUE(test::sox(room + QStringList {roomTrack}, &why)) << why.toStdString();
    ASSERT_LT(std::max(farEnd, roomEnd), 11.0) << "the turns must fit one chunk, Stop included";

    // The Stop gives the decodes still running no time: the last chunk stands in on both lanes.
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9"), .stopDecodeSeconds = 0.01});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    // A first chunk: the two far voices, then the user; the speaker model gets ready on it.
    ASSERT_TRUE(pulse.play(first, &why)) << why.toStdString();
    test::waitFor([] { return false; }, 1000); // a pause between the voices: two lines
    ASSERT_TRUE(pulse.play(second, &why)) << why.toStdString();
    ASSERT_TRUE(sayInRoom(hello, &why)) << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("meeting(diar): model ready")); }, 120000))
        << app->log().toStdString();
    // The turns start with a chunk of their own.
    const QString cut = QStringLiteral("meeting: chunk boundary cut");
    const qsizetype cuts = app->log().count(cut);
    ASSERT_TRUE(test::waitFor([&] { return app->log().count(cut) > cuts; }, 60000)) << app->log().toStdString();
    auto farSide = std::async(std::launch::async, [&] {
        QString error;
        return pulse.play(farTrack, &error) ? QString() : error;
    });
    ASSERT_TRUE(sayInRoom(roomTrack, &why)) << why.toStdString();
    ASSERT_EQ(farSide.get(), QString());
    test::waitFor([] { return false; }, 800); // the last words reach the capture
    // The companion's Stop, one click away.
    ASSERT_TRUE(clickUntil(desk, widget(QStringLiteral("companionStop")),
        [&] { return app->log().contains(QStringLiteral("meeting-forensics: stop reason=user-stop")); }))
        << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 90000)) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QRegularExpression(QStringLiteral("stand-in #\\d+ decoded \\(\\d+ words\\), 0 still"))); },
        120000))
        << app->log().toStdString();
    const QString log = app->log();
    // The turns' chunk is the last one: no cut fell among them before the Stop.
    EXPECT_EQ(log.left(log.indexOf(QStringLiteral("meeting: stop; the lanes' decodes get"))).count(cut), cuts + 1)
        << "a cut fell among the turns\n" << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: sys chunk of "))) << "the far side's decode did not stand in\n"
                                                                         << log.toStdString();
    // Once every decode is in, the note holds it.
    QString transcript;
    ASSERT_TRUE(test::waitFor(
        [&] {
            transcript = section(road::readText(meetingNotes().front()), QStringLiteral("## Transcript"));
            return !MeetingStandIn::anyIn(transcript);
        },
        30000))
        << transcript.toStdString();
    const QStringList lines = transcript.split(u'\n', Qt::SkipEmptyParts);
    std::cout << transcript.toStdString() << "\n";
    for (const QString& line : log.split(u'\n'))
        if (line.contains(QStringLiteral("meeting(diar): ")) || line.contains(QStringLiteral("stand-in")))
            std::cout << line.toStdString() << "\n";
    const auto lineOf = [&](const Said& said, qsizetype from) {
        for (qsizetype at = from; at < lines.size(); ++at)
            for (const QString& keyword : said.keywords)
                if (test::normalizedWords(lines[at]).contains(keyword))
                    return at;
        return qsizetype(-1);
    };
    static const QRegularExpression numbered(QStringLiteral("^Speaker (\\d+): "));
    const auto numberOf = [&](qsizetype line) {
        const QRegularExpressionMatch m = numbered.match(lines.value(line));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    const qsizetype opening = lineOf(firstVoice, 0);
    const qsizetype openingSecond = lineOf(secondVoice, 0);
    ASSERT_GE(opening, 0) << transcript.toStdString();
    ASSERT_GE(openingSecond, 0) << transcript.toStdString();
    qsizetype from = std::max(opening, openingSecond) + 1;
    QList<qsizetype> at;
    for (const Said& turn : turns) {
        at << lineOf(turn, from);
        ASSERT_GE(at.last(), 0) << turn.text.toStdString() << " is missing or out of order\n" << transcript.toStdString();
        EXPECT_EQ(lines[at.last()].startsWith(QStringLiteral("Me: ")), !turn.far)
            << turn.text.toStdString() << " is on the wrong lane's line\n" << transcript.toStdString();
        from = at.last() + 1;
    }
    // Each far voice under the number the first chunk gave it, the two apart.
    EXPECT_NE(numberOf(opening), 0) << transcript.toStdString();
    EXPECT_NE(numberOf(opening), numberOf(openingSecond)) << transcript.toStdString();
    EXPECT_EQ(numberOf(at[0]), numberOf(opening)) << transcript.toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(numberOf(at[2]), numberOf(openingSecond)) << transcript.toStdString() << "\n" << log.toStdString();
}
