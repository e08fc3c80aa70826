// After a meeting, with the application's own binary: the user's post-meeting hook receives the saved meeting, and
// a meeting the system killed mid-speech becomes its note at the next start, with what the user typed in its pad,
// once, however often the application starts again; a note whose summary was made while its last words still stood
// in gets one made from those words at the start after a kill. The private X server and PulseAudio of the other meeting roads;
// flite speaks into the microphone.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "testing/FakeHttpServer.h"
#include "testing/SpeechFixtures.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <future>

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

// Two far voices, then a kill mid-meeting and the checkpoint torn as a crash mid-write would leave it: the next
// start makes the note from the partial, and that launch ends as soon as the note is there, while the meeting's
// audio still decodes. The note numbers each far voice apart, and the session marker is gone.
TEST_F(MeetingRecoveryRoad, ATornCheckpointsNoteNumbersTheFarVoicesThoughTheLaunchEndsBeforeTheAudioDecodes)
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
    const QString partialsDir = app->dataDir() + QStringLiteral("/partials");
    const auto partial = [&] {
        QString text;
        for (const QString& name : QDir(partialsDir).entryList({QStringLiteral("*.md")}, QDir::Files))
            text += road::readText(partialsDir + u'/' + name);
        return text;
    };
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startFromTray(desk);
        for (const QString& far : wavs) {
            quiet(3000);
            ASSERT_TRUE(pulse.play(far, &why)) << why.toStdString();
        }
    }
    // Killed once both far lines are in the partial, and in a checkpoint written since.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const QString text = partial();
            return std::all_of(keywords.begin(), keywords.end(), [&](const QString& k) { return text.contains(k); });
        },
        road::uiBudget(90000)))
        << partial().toStdString() << app->log().toStdString();
    const QByteArray before = road::readText(checkpointPath()).toUtf8();
    ASSERT_TRUE(test::waitFor(
        [&] { return road::readText(checkpointPath()).toUtf8() != before; }, road::uiBudget(40000)))
        << app->log().toStdString();
    app->killHard();
    ASSERT_TRUE(meetingNotes().isEmpty()) << app->log().toStdString();
    QFile checkpoint(checkpointPath());
    ASSERT_TRUE(checkpoint.open(QIODevice::ReadWrite));
    ASSERT_TRUE(checkpoint.resize(checkpoint.size() / 2));
    checkpoint.close();
    ASSERT_FALSE(MeetingCheckpointStore::read(checkpointPath(), vaultcrypto::VaultLockState::plaintext()));

    launchHere();
    ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 90000)) << app->log().toStdString();
    const QString audioDecoded = QStringLiteral("audio without a readable checkpoint already saved, cleared");
    ASSERT_FALSE(app->log().contains(audioDecoded)) << "the audio decoded before the launch ended\n"
                                                    << app->log().toStdString();
    ASSERT_TRUE(app->terminate());
    ASSERT_EQ(meetingNotes().size(), 1);
    const QString note = road::readText(meetingNotes().front());
    const QStringList lines = section(note, QStringLiteral("## Transcript")).split(u'\n', Qt::SkipEmptyParts);
    QStringList numbers;
    for (const QString& keyword : keywords) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(keyword); });
        ASSERT_NE(line, lines.end()) << keyword.toStdString() << " is missing\n" << note.toStdString();
        const QRegularExpressionMatch numbered = QRegularExpression(QStringLiteral("^Speaker (\\d+): ")).match(*line);
        ASSERT_TRUE(numbered.hasMatch()) << line->toStdString() << "\n" << note.toStdString();
        numbers << numbered.captured(1);
    }
    EXPECT_NE(numbers[0], numbers[1]) << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("Them: "))) << note.toStdString();
    EXPECT_FALSE(QFile::exists(markerPath())) << app->log().toStdString();

    // The next start decodes the audio into that note, and leaves one note.
    launchHere();
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(audioDecoded); }, road::uiBudget(120000)))
        << app->log().toStdString();
    EXPECT_EQ(meetingNotes().size(), 1);
    EXPECT_FALSE(QFile::exists(markerPath()));
}

// The Stop gives the last chunk's decode no time, so the note is structured with the chunk's preview standing in;
// the kill comes once that note is written, before the decode ends. The next start decodes the chunk from the audio
// into the note and asks the model again with the decoded words: the summary made from the mark is replaced.
TEST_F(MeetingRecoveryRoad, ASummaryMadeWhileTheLastWordsStoodInIsMadeAgainFromThemAfterAKill)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const auto answer = [](const QString& summary) {
        const QJsonObject note {{"title", "Quarterly report"}, {"summary", summary}, {"attendees", QJsonArray()},
            {"decisions", QJsonArray()}, {"action_items", QJsonArray()}, {"tags", QJsonArray()}, {"project", ""}};
        const QJsonObject message {
            {"role", "assistant"}, {"content", QString::fromUtf8(QJsonDocument(note).toJson(QJsonDocument::Compact))}};
        return test::FakeHttpResponse::json(200, QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson());
    };
    const QString fromTheMark = QStringLiteral("Something is still being said.");
    const QString fromTheWords = QStringLiteral("The quarterly report goes to marketing before Friday.");
    test::FakeHttpServer atStop;
    for (int i = 0; i < 4; ++i)
        atStop.enqueue("POST", "/api/chat", answer(fromTheMark));
    // Two sentences in one breath: the Stop comes while they are said, in the chunk they fill.
    const QString said = home + QStringLiteral("/said.wav");
    QString why;
    ASSERT_TRUE(test::speak(kSentence + QStringLiteral(" and we will review the budget numbers with the finance team "
                                                       "next monday morning"),
        QStringLiteral("slt"), said, &why))
        << why.toStdString();
    launchMapped(home, {.ollama = atStop.baseUrl(), .cleanup = true, .stopDecodeSeconds = 0.01});
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startFromTray(desk);
        auto saying = std::async(std::launch::async, [&] {
            QString error;
            return sayInRoom(said, &error) ? QString() : error;
        });
        // Into the second sentence, as the preview shows it: a chunk whose decode outlasts the note's writing.
        static const QRegularExpression heard(
            QStringLiteral("speech-preview: partial epoch=\\d+ final=\\w+ chars=(?:9\\d|\\d{3})"));
        ASSERT_TRUE(test::waitFor([&] { return heard.match(app->log()).hasMatch(); }, road::uiBudget(30000)))
            << app->log().toStdString();
        stopFromTray(desk);
        // Killed once the checkpoint kept for the stand-in holds the summary as written. The model's answers come
        // from this thread, which waits here.
        ASSERT_TRUE(test::waitFor(
            [&] {
                const std::optional<MeetingCheckpoint> kept
                    = MeetingCheckpointStore::read(checkpointPath(), vaultcrypto::VaultLockState::plaintext());
                return kept && kept->writtenSummary;
            },
            120000))
            << app->log().toStdString();
        app->killHard();
        ASSERT_EQ(saying.get(), QString());
    }
    ASSERT_EQ(meetingNotes().size(), 1) << app->log().toStdString();
    const QString path = meetingNotes().front();
    const QString written = road::readText(path);
    ASSERT_TRUE(MeetingStandIn::anyIn(section(written, QStringLiteral("## Transcript"))))
        << "the decode ended before the kill\n" << written.toStdString() << app->log().toStdString();
    ASSERT_EQ(section(written, QStringLiteral("## Summary")), fromTheMark) << written.toStdString();
    ASSERT_GE(atStop.requestCount(), 1);
    EXPECT_TRUE(MeetingStandIn::anyIn(QString::fromUtf8(atStop.requests().front().body)))
        << "the Stop's structuring had the mark";

    test::FakeHttpServer atStart;
    for (int i = 0; i < 4; ++i)
        atStart.enqueue("POST", "/api/chat", answer(fromTheWords));
    launchMapped(home, {.ollama = atStart.baseUrl(), .cleanup = true});
    QString note;
    ASSERT_TRUE(test::waitFor(
        [&] {
            note = road::readText(path);
            return section(note, QStringLiteral("## Summary")) == fromTheWords;
        },
        120000))
        << note.toStdString() << app->log().toStdString();
    const QString transcript = section(note, QStringLiteral("## Transcript"));
    EXPECT_FALSE(MeetingStandIn::anyIn(transcript)) << note.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("quarterly"))) << transcript.toStdString();
    ASSERT_GE(atStart.requestCount(), 1);
    for (const test::FakeHttpRequest& request : atStart.requests()) {
        const QString asked = QString::fromUtf8(request.body);
        EXPECT_FALSE(asked.contains(QStringLiteral("still decoding"))) << asked.toStdString();
        for (const QString& word : words(transcript).mid(0, 5))
            EXPECT_TRUE(asked.contains(word)) << word.toStdString() << "\n" << asked.toStdString();
    }
    EXPECT_EQ(meetingNotes().size(), 1);
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(checkpointPath()); }, 30000)) << app->log().toStdString();
}
