// Who said what in a call: a test call app plays two remote voices taking turns, the user answers in the room, and
// after Stop the note tells the two remote voices apart by number and keeps the user as "Me". The meeting leaves one
// attribution digest without a spoken word, and the log's transcript lines carry hashes, not words. The companion
// window stands beside the meeting from its start.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <iostream>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr const char* kSpeakersSink = "tollvane_speakers_sink";
// Each voice's sentences keep to words of their own, so a transcript line tells whose it is.
const QStringList kFirstVoice {QStringLiteral("please send the quarterly report to the marketing team before friday"),
    QStringLiteral("i would like to book a table for four people at seven"),
    QStringLiteral("my computer keeps shutting down when i open large files"),
    QStringLiteral("she left her keys on the kitchen table this morning")};
const QStringList kSecondVoice {QStringLiteral("the doctor said i should drink more water every day"),
    QStringLiteral("the children played in the garden until it got dark"),
    QStringLiteral("the new software update fixes several problems with our network"),
    QStringLiteral("thank you for sending those documents so quickly")};
const QString kUser = QStringLiteral("let us review the budget before we talk to the board");
const QString kOpening = QStringLiteral("good morning everyone and thank you for joining the call");

class SpeakersRoad : public MeetingRoad {
protected:
    void SetUp() override
    {
        MeetingRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        QString why;
        ASSERT_TRUE(pulse.addMicrophone(
            kSpeakersSink, QStringLiteral("tollvane_speakers_sink_mic"), QStringLiteral("Speakers"), &why))
            << why.toStdString();
        const QString dir = test::makeTempDir(QStringLiteral("voices"));
        const QString pause = dir + QStringLiteral("/pause.wav");
        ASSERT_TRUE(test::sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), pause,
                                  QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0.9")},
            &why))
            << why.toStdString();
        QStringList parts;
        for (qsizetype i = 0; i < kFirstVoice.size(); ++i) {
            for (const auto& [voice, text] : {std::pair {QStringLiteral("slt"), kFirstVoice[i]},
                     std::pair {QStringLiteral("awb"), kSecondVoice[i]}}) {
                const QString wav = dir + QStringLiteral("/%1-%2.wav").arg(voice).arg(i);
                ASSERT_TRUE(test::speak(text, voice, wav, &why)) << why.toStdString();
                parts << wav << pause;
            }
        }
        callWav = dir + QStringLiteral("/call.wav");
        ASSERT_TRUE(test::sox(parts + QStringList {callWav}, &why)) << why.toStdString();
        // Three turns, the first voice twice, about 12 s: shorter than a chunk holds before it is cut at a pause.
        shortCallWav = dir + QStringLiteral("/short-call.wav");
        ASSERT_TRUE(test::sox(parts.mid(0, 6) + QStringList {shortCallWav}, &why)) << why.toStdString();
        userWav = dir + QStringLiteral("/user.wav");
        ASSERT_TRUE(test::speak(kUser, QStringLiteral("rms"), userWav, &why)) << why.toStdString();
        openingWav = dir + QStringLiteral("/opening.wav");
        ASSERT_TRUE(test::speak(kOpening, QStringLiteral("rms"), openingWav, &why)) << why.toStdString();
    }
    void TearDown() override
    {
        if (callApp.state() != QProcess::NotRunning) {
            callApp.kill();
            callApp.waitForFinished(5000);
        }
        MeetingRoad::TearDown();
    }
    void startCallApp(const QString& wav)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), QString::fromLatin1(kSpeakersSink));
        callApp.setProcessEnvironment(env);
        callApp.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP)),
            {pulse.serverAddress(), wav, QStringLiteral("wait"), QString::fromLatin1(kRoomMicrophone),
                QStringLiteral("wait")});
        ASSERT_TRUE(callApp.waitForStarted()) << callApp.errorString().toStdString();
        ASSERT_TRUE(test::waitFor([&] { return callApp.canReadLine(); }, 10000))
            << callApp.readAllStandardError().toStdString();
        ASSERT_EQ(callApp.readLine().trimmed(), QByteArray("recording"));
    }
    // Which voice a transcript line's words come from: 1 or 2, 0 when neither clearly.
    static int voiceOf(const QString& line)
    {
        const auto vocabulary = [](const QStringList& sentences) {
            QSet<QString> words;
            for (const QString& s : sentences)
                for (const QString& w : test::normalizedWords(s))
                    words.insert(w);
            return words;
        };
        static const QSet<QString> first = vocabulary(kFirstVoice);
        static const QSet<QString> second = vocabulary(kSecondVoice);
        int a = 0, b = 0;
        for (const QString& w : test::normalizedWords(line)) {
            const bool inA = first.contains(w), inB = second.contains(w);
            a += inA && !inB;
            b += inB && !inA;
        }
        return a >= 2 && a > 2 * b ? 1 : b >= 2 && b > 2 * a ? 2 : 0;
    }

    // The far side taking turns through the meeting, or all of it in the one chunk heard before speaker
    // identification is ready (the user opens, and the chunk cut at the pause after that starts it).
    enum class Shape { turns, oneChunk };
    void meetAndCheck(Shape shape);

    QString callWav;
    QString shortCallWav;
    QString userWav;
    QString openingWav;
    QProcess callApp;
};

} // namespace

void SpeakersRoad::meetAndCheck(Shape shape)
{
    test::FakeHttpServer gone;
    const QString url = gone.baseUrl();
    gone.close();
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light"));
    launchMapped(test::makeTempDir(QStringLiteral("home")), {.appearance = appearance, .ollama = url});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startCallApp(shape == Shape::turns ? callWav : shortCallWav);
    const QStringList before = meetingNotes();
    startFromTray(desk);

    // The companion stands at the right edge, the editor keeping the keyboard: "Meeting", its clock running, the tabs Live, Notes and Ask with Notes
    // selected; a click picks Live.
    const auto companion = waitShown([](const road::Shown& s) {
        return s.kind == QLatin1String("window") && s.object == QLatin1String("meetingCompanionWindow")
            && !s.rect.isEmpty();
    });
    ASSERT_TRUE(companion.has_value()) << road::readText(mapPath()).toStdString();
    const int screenWidth = desk.shot(desk.root()).width();
    EXPECT_GT(companion->rect.left(), screenWidth / 2);
    EXPECT_GE(companion->rect.right(), screenWidth - 64) << companion->rect.right() << " of " << screenWidth;
    // It comes up above the main window without the keyboard; a click on the strip beside it gives it the keyboard.
    desk.click(QPoint(companion->rect.right() - 8, companion->rect.center().y()));
    const auto inCompanion = [&](const QString& object, const QString& text) {
        return [=, id = companion->window](const road::Shown& s) {
            return s.window == id && s.kind == QLatin1String("widget") && (object.isEmpty() || s.object == object)
                && (text.isEmpty() || s.text == text) && !s.rect.isEmpty();
        };
    };
    EXPECT_TRUE(waitShown(inCompanion(QStringLiteral("meetingCompanionTitle"), QStringLiteral("Meeting"))));
    const auto tab = [&](const QString& title) { return map().first(inCompanion(QString(), title)); };
    for (const QString& title : {QStringLiteral("Live"), QStringLiteral("Notes"), QStringLiteral("Ask")})
        ASSERT_TRUE(tab(title).has_value()) << title.toStdString() << "\n" << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(tab(QStringLiteral("Notes"))->has(QStringLiteral("checked")));
    EXPECT_FALSE(tab(QStringLiteral("Live"))->has(QStringLiteral("checked")));
    const auto clock = [&] {
        const auto shown = map().first(inCompanion(QStringLiteral("meetingCompanionElapsed"), QString()));
        return shown ? shown->text : QString();
    };
    const QString first = clock();
    EXPECT_TRUE(test::waitFor([&] { return !clock().isEmpty() && clock() != first; }, road::uiBudget(5000)))
        << first.toStdString();
    EXPECT_TRUE(clickUntil(desk, inCompanion(QString(), QStringLiteral("Live")),
        [&] { return tab(QStringLiteral("Live")) && tab(QStringLiteral("Live"))->has(QStringLiteral("checked")); }));
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
        desk.shot(companion->window.toUInt(nullptr, 16))
            .save(shots + QStringLiteral("/companion-road-") + appearance + QStringLiteral(".png"));

    QString error;
    if (shape == Shape::oneChunk) {
        const qsizetype cuts = app->log().count(QStringLiteral("meeting: chunk boundary cut"));
        ASSERT_TRUE(sayInRoom(openingWav, &error)) << error.toStdString();
        ASSERT_TRUE(test::waitFor(
            [&] { return app->log().count(QStringLiteral("meeting: chunk boundary cut")) > cuts; },
            road::uiBudget(30000)))
            << app->log().toStdString();
    }
    // The two voices take turns; then the user answers.
    callApp.write("\n");
    ASSERT_TRUE(test::waitFor([&] { return callApp.canReadLine(); }, 120000))
        << callApp.readAllStandardError().toStdString();
    EXPECT_EQ(callApp.readLine().trimmed(), QByteArray("played"));
    ASSERT_TRUE(sayInRoom(userWav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture
    stopFromTray(desk);

    QString path;
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const QString& p : meetingNotes())
                if (!before.contains(p))
                    path = p;
            return !path.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
        },
        road::uiBudget(180000)))
        << app->log().toStdString();
    const QString note = road::readText(path);
    const QString transcript = section(note, QStringLiteral("## Transcript"));

    // Every line of one voice carries that voice's number, and the two numbers differ. The first chunk comes before
    // speaker identification is ready: its lines get their numbers once it is, and none of a known voice stays "Them".
    static const QRegularExpression numbered(QStringLiteral("^Speaker (\\d+): (.*)$"));
    QMap<int, QSet<int>> numbersOfVoice;
    QStringList mine;
    QStringList plain;
    int numberedLines = 0;
    for (const QString& line : transcript.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Me: ")))
            mine << line.mid(4);
        if (line.startsWith(QStringLiteral("Them: ")) && voiceOf(line.mid(6)))
            plain << line;
        const QRegularExpressionMatch m = numbered.match(line);
        if (!m.hasMatch())
            continue;
        ++numberedLines;
        if (const int voice = voiceOf(m.captured(2)))
            numbersOfVoice[voice].insert(m.captured(1).toInt());
    }
    const QString log = app->log();
    std::cout << "far lines: " << numberedLines << " numbered, " << plain.size() << " plain of a known voice\n";
    for (const QString& line : log.split(u'\n'))
        if (line.contains(QStringLiteral("meeting(diar): ")) || line.contains(QStringLiteral("chunk boundary cut")))
            std::cout << line.toStdString() << "\n";
    ASSERT_EQ(numbersOfVoice.value(1).size(), 1) << transcript.toStdString() << "\n" << log.toStdString();
    ASSERT_EQ(numbersOfVoice.value(2).size(), 1) << transcript.toStdString() << "\n" << log.toStdString();
    EXPECT_NE(*numbersOfVoice.value(1).begin(), *numbersOfVoice.value(2).begin()) << transcript.toStdString();
    EXPECT_TRUE(plain.isEmpty()) << transcript.toStdString() << "\n" << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("meeting\\(diar\\): numbered \\d+ early chunks"))))
        << log.toStdString();
    // Each far sentence reads in the order it was said, also where a chunk's cut fell inside it: of each two words
    // that only it has, the first is heard before the second is heard last. Short words are left out, and a word
    // heard once more elsewhere does not count against it: the recognizer hears words where none was said.
    QStringList farWords;
    for (const QString& line : transcript.split(u'\n')) {
        if (const QRegularExpressionMatch m = numbered.match(line); m.hasMatch())
            farWords << test::normalizedWords(m.captured(2));
        else if (line.startsWith(QStringLiteral("Them: ")))
            farWords << test::normalizedWords(line.mid(6));
    }
    const QStringList farSentences = kFirstVoice + kSecondVoice;
    for (const QString& sentence : farSentences) {
        const QStringList words = test::normalizedWords(sentence);
        QStringList own;
        for (const QString& word : words) {
            if (word.size() >= 4 && words.count(word) == 1 && farWords.contains(word)
                && std::none_of(farSentences.begin(), farSentences.end(), [&](const QString& other) {
                       return other != sentence && test::normalizedWords(other).contains(word);
                   }))
                own << word;
        }
        for (qsizetype k = 1; k < own.size(); ++k)
            EXPECT_LT(farWords.indexOf(own[k - 1]), farWords.lastIndexOf(own[k]))
                << own[k - 1].toStdString() << " before " << own[k].toStdString() << "\n"
                << transcript.toStdString();
    }
    const QString said = shape == Shape::oneChunk ? kOpening + u' ' + kUser : kUser;
    EXPECT_LE(test::wordErrorRate(said, mine.join(u' ')), 0.5) << transcript.toStdString();

    // One digest, of both lanes, without a word that was said.
    // The digest is appended right after the note is written.
    QFile digests(app->dataDir() + QStringLiteral("/attribution-digests.jsonl"));
    ASSERT_TRUE(test::waitFor([&] { return digests.exists(); }, road::uiBudget(10000))) << app->dataDir().toStdString();
    ASSERT_TRUE(digests.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = digests.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray last = lines[lines.size() - 2];
    const QJsonObject digest = QJsonDocument::fromJson(last).object();
    EXPECT_EQ(digest.value(QStringLiteral("outcome")).toString(), QStringLiteral("success"));
    QSet<QString> sources;
    for (const QJsonValue& s : digest.value(QStringLiteral("segments")).toArray())
        sources.insert(s.toObject().value(QStringLiteral("source")).toString());
    EXPECT_EQ(sources, (QSet<QString> {QStringLiteral("mic"), QStringLiteral("system")})) << last.constData();
    for (const QString& word : {QStringLiteral("quarterly"), QStringLiteral("kitchen"), QStringLiteral("garden"),
             QStringLiteral("documents")}) {
        EXPECT_FALSE(QString::fromUtf8(last).contains(word)) << word.toStdString();
        EXPECT_FALSE(log.contains(word)) << word.toStdString();
    }
    // The log's transcript lines: a hash for each, no text.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("meeting-forensics: line t=\\S+ label=Them source=system "
                                                               "len=\\d+ seg=\\S+ hash=[0-9a-f]{16}"))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QRegularExpression(QStringLiteral("meeting-forensics: line [^\n]* text="))));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting(diar): chunk=")));
    callApp.write("\n");
}

TEST_F(SpeakersRoad, TwoRemoteVoicesAreNumberedApartAndTheUserIsMe)
{
    meetAndCheck(Shape::turns);
}

// The far side comes in one chunk, decoded before speaker identification is ready: its lines are numbered once it
// is, each voice apart; numbered after the next chunk, every far turn once went under one number.
TEST_F(SpeakersRoad, AFarSideHeardInOneEarlyChunkIsNumberedApart)
{
    meetAndCheck(Shape::oneChunk);
}
