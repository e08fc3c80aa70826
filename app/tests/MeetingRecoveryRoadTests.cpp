// After a meeting, with the application's own binary: the user's post-meeting hook receives the saved meeting, and
// a meeting the system killed mid-speech becomes its note at the next start, with what the user typed in its pad,
// once, however often the application starts again. The private X server and PulseAudio of the other meeting roads;
// flite speaks into the microphone.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "testing/SpeechFixtures.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingRecoveryRoad : public MeetingRoad {
protected:
    QString home;

    void launchHere()
    {
        // No language model answers: the note keeps its transcript, at once.
        launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    }
    // The tray's Start Meeting through the consent alert, until the recorder runs, then the sentence.
    void startAndSpeak(road::Desk& desk)
    {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
    }
    QString checkpointPath() const { return app->dataDir() + QStringLiteral("/meeting-checkpoint.json"); }
    QString markerPath() const { return app->dataDir() + QStringLiteral("/meeting-session.marker"); }
    QStringList meetingNotes() const
    {
        QStringList notes;
        for (QDirIterator it(vault + QStringLiteral("/meetings"), {QStringLiteral("*.md")}, QDir::Files); it.hasNext();)
            notes << it.next();
        return notes;
    }
    static QStringList words(QString transcript)
    {
        transcript.remove(QStringLiteral("Me: "));
        return transcript.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(MeetingRecoveryRoad, TheHookInTheSettingsReceivesTheSavedMeetingWithItsNotePath)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString received = home + QStringLiteral("/hook-received.json");
    const QString hook = home + QStringLiteral("/post-meeting.sh");
    {
        QFile script(hook);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat > '" + received.toUtf8() + "'\n");
    }
    QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeOwner);
    extraPrefs.insert(QStringLiteral("meetingHookEnabled"), true);
    extraPrefs.insert(QStringLiteral("meetingHookPath"), hook);
    launchHere();
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startAndSpeak(desk);
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));

    const QString hookLog = app->dataDir() + QStringLiteral("/meeting-hook.log");
    ASSERT_TRUE(
        test::waitFor([&] { return road::readText(hookLog).contains(QStringLiteral(" meeting-hook: ran ")); }, 60000))
        << app->log().toStdString() << road::readText(hookLog).toStdString();
    ASSERT_EQ(meetingNotes().size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(road::readText(received).toUtf8()).object();
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("meeting.completed"));
    EXPECT_EQ(event.value(QStringLiteral("notePath")).toString(), meetingNotes().front());
    EXPECT_FALSE(event.value(QStringLiteral("structured")).toBool());
    const QString transcript = event.value(QStringLiteral("transcript")).toString();
    EXPECT_LE(test::wordErrorRate(kSentence, words(transcript).join(u' ')), test::kCapturedSentenceBound)
        << transcript.toStdString();
    EXPECT_TRUE(road::readText(hookLog).contains(QStringLiteral(" exit=0 "))) << road::readText(hookLog).toStdString();
}

TEST_F(MeetingRecoveryRoad, AMeetingKilledMidSpeechBecomesOneNoteWithItsPadAtTheNextStartAndNoSecondOneAfter)
{
    home = test::makeTempDir(QStringLiteral("home"));
    launchHere();
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startAndSpeak(desk);
    }
    // Killed as soon as the checkpoint holds words: no handler runs, nothing is flushed.
    std::optional<MeetingCheckpoint> checkpoint;
    ASSERT_TRUE(test::waitFor(
        [&] {
            checkpoint = MeetingCheckpointStore::read(checkpointPath(), vaultcrypto::VaultLockState::plaintext());
            return checkpoint && !checkpoint->transcript.isEmpty();
        },
        60000))
        << app->log().toStdString();
    app->killHard();
    ASSERT_TRUE(meetingNotes().isEmpty()) << app->log().toStdString();
    ASSERT_TRUE(QFile::exists(markerPath())) << app->log().toStdString();
    // What the user had typed in the meeting's pad, as the pad keeps it on disk while they type.
    const MeetingScratchDraftStore drafts(app->dataDir() + QStringLiteral("/meeting-scratch"));
    MeetingScratchDraft draft;
    draft.sessionID = checkpoint->sessionID;
    draft.text = QStringLiteral("Ask finance about the third quarter");
    drafts.save(draft, vaultcrypto::VaultLockState::plaintext());
    ASSERT_EQ(drafts.allDrafts(vaultcrypto::VaultLockState::plaintext()).size(), 1);

    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 60000)) << app->log().toStdString();
    // The launch run ends with the session marker of the meeting it salvaged.
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(markerPath()); }, 30000)) << app->log().toStdString();
    ASSERT_EQ(meetingNotes().size(), 1);
    const QString note = road::readText(meetingNotes().front());
    for (const QString& word : words(checkpoint->transcript))
        EXPECT_TRUE(note.contains(word)) << word.toStdString() << "\n" << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("session: ") + checkpoint->sessionID)) << note.toStdString();
    // The pad's line went into that note once it existed, not into a note of its own.
    ASSERT_TRUE(
        test::waitFor([&] { return drafts.allDrafts(vaultcrypto::VaultLockState::plaintext()).isEmpty(); }, 30000))
        << app->log().toStdString();
    const QString withPad = road::readText(meetingNotes().front());
    EXPECT_TRUE(withPad.contains(QStringLiteral("## My notes\n\nAsk finance about the third quarter")))
        << withPad.toStdString();
    EXPECT_TRUE(QDir(vault + QStringLiteral("/inbox")).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(checkpointPath()));
    EXPECT_TRUE(app->checkpoints().isEmpty()) << app->checkpoints().join(u' ').toStdString();
    // The note is on disk before its line reaches the log: wait for the line rather than read the log once.
    const QString savedRaw
        = QStringLiteral("recovery: meeting ") + checkpoint->sessionID + QStringLiteral(" saved RAW (no summary)");
    EXPECT_TRUE(test::waitFor([&] { return app->log().contains(savedRaw); }, 30000)) << app->log().toStdString();
    ASSERT_TRUE(app->terminate());

    // Another start: an empty checkpoint of another session is its sign that the run went past the meetings.
    MeetingCheckpoint empty;
    empty.sessionID = QStringLiteral("235959-0000FFFF");
    ASSERT_TRUE(MeetingCheckpointStore {checkpointPath()}.write(empty, vaultcrypto::VaultLockState::plaintext()));
    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(checkpointPath()); }, 60000)) << app->log().toStdString();
    EXPECT_EQ(meetingNotes().size(), 1);
}

// Two voices of the other side on the speaker, then Stop and a kill the moment the Stop begins, before the note is
// written: the next start makes the note from what the kill left, each far voice under a number of its own.
TEST_F(MeetingRecoveryRoad, TwoFarVoicesKilledAtTheStopKeepTheirNumbersInTheRecoveredNote)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QList<std::pair<QString, QString>> said {
        {QStringLiteral("slt"), QStringLiteral("the garden behind the office needs more water in summer")},
        {QStringLiteral("awb"), QStringLiteral("my brother bought a new bicycle for the long holiday")}};
    const QStringList keywords {QStringLiteral("garden"), QStringLiteral("bicycle")};
    QStringList wavs;
    QString why;
    for (const auto& [voice, text] : said) {
        wavs.append(home + QStringLiteral("/far%1.wav").arg(wavs.size()));
        ASSERT_TRUE(test::speak(text, voice, wavs.last(), &why)) << why.toStdString();
    }
    const auto quiet = [](int ms) { test::waitFor([] { return false; }, ms); };
    launchHere();
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startFromTray(desk);
        for (const QString& far : wavs) {
            quiet(3000);
            ASSERT_TRUE(pulse.play(far, &why)) << why.toStdString();
        }
        quiet(1500); // the last words reach the capture
        const QString stopping = QStringLiteral("meeting: stop; the lanes' decodes get");
        const qsizetype before = app->log().count(stopping);
        stopFromTray(desk);
        ASSERT_TRUE(test::waitFor([&] { return app->log().count(stopping) > before; }, road::uiBudget(20000)))
            << app->log().toStdString();
    }
    app->killHard();
    ASSERT_TRUE(meetingNotes().isEmpty()) << app->log().toStdString();

    launchHere();
    ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 90000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().front());
    const QStringList lines = section(note, QStringLiteral("## Transcript")).split(u'\n', Qt::SkipEmptyParts);
    QStringList numbers;
    for (const QString& keyword : keywords) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(keyword); });
        ASSERT_NE(line, lines.end()) << keyword.toStdString() << " is missing\n" << note.toStdString();
        const QRegularExpressionMatch numbered
            = QRegularExpression(QStringLiteral("^Speaker (\\d+): ")).match(*line);
        ASSERT_TRUE(numbered.hasMatch()) << line->toStdString() << "\n" << note.toStdString();
        numbers << numbered.captured(1);
    }
    EXPECT_NE(numbers[0], numbers[1]) << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("Them: "))) << note.toStdString();
}
