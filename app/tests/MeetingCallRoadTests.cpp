// A call on loudspeakers, with the application's own binary: a test call app records the room's microphone and plays
// the other side's voice into its own speaker, which leaks back into the room's microphone a little later and
// softer; the user's voice speaks into the room; a third program plays into the default output. After Stop the note
// holds the other side's words once, as "Them", the user's as "Me", and nothing of the third program. Then every way
// of starting a meeting (the tray, the record button and the hot key) records the other side.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/FakeHttpServer.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

constexpr const char* kCallSpeaker = "tollvane_call_speaker";
const QString kFar = QStringLiteral("please send the quarterly report to the marketing team before friday");
const QString kNear = QStringLiteral("we will review the budget numbers with the finance team next monday");
const QString kThird = QStringLiteral("the radio plays jazz music all night long");
const QByteArray kCallNote = R"({"title": "Report and budget", "summary": "The report goes out and the budget is )"
                             R"(reviewed.", "attendees": [], "decisions": [], "action_items": [], "tags": [], )"
                             R"("project": ""})";

class MeetingCallRoad : public MeetingRoad {
protected:
    void SetUp() override
    {
        MeetingRoad::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        QString why;
        // The default input back on the speaker's monitor: the microphone must follow the call app to the room's.
        ASSERT_TRUE(
            pulse.pactl({QStringLiteral("set-default-source"), QString::fromLatin1(test::PrivatePulseAudio::kSource)},
                nullptr, &why))
            << why.toStdString();
        // The call's own speaker: its sound reaches the room's microphone, late by the echo loop's buffering, at
        // -13 dB, as a laptop's speakers reach its own microphone (the server's volume is cubic: 61 %).
        ASSERT_TRUE(pulse.addMicrophone(
            kCallSpeaker, QStringLiteral("tollvane_call_speaker_mic"), QStringLiteral("Speaker"), &why))
            << why.toStdString();
        ASSERT_TRUE(pulse.addEchoPath(kCallSpeaker, kRoomFeed, 120, 61, &why)) << why.toStdString();
        const QString dir = test::makeTempDir(QStringLiteral("voices"));
        farWav = dir + QStringLiteral("/far.wav");
        nearWav = dir + QStringLiteral("/near.wav");
        thirdWav = dir + QStringLiteral("/third.wav");
        ASSERT_TRUE(test::speak(kFar, QStringLiteral("slt"), farWav, &why)) << why.toStdString();
        ASSERT_TRUE(test::speak(kNear, QStringLiteral("awb"), nearWav, &why)) << why.toStdString();
        ASSERT_TRUE(test::speak(kThird, QStringLiteral("rms"), thirdWav, &why)) << why.toStdString();
    }
    void TearDown() override
    {
        if (callApp.state() != QProcess::NotRunning) {
            callApp.kill();
            callApp.waitForFinished(5000);
        }
        MeetingRoad::TearDown();
    }

    void launchWith(const QString& ollamaURL, const QString& appearance = QStringLiteral("light"))
    {
        launchMapped(test::makeTempDir(QStringLiteral("home")),
            {.appearance = appearance, .ollama = ollamaURL, .cleanup = true});
    }
    // The call app records the room's microphone from now on and plays the other side at each cue.
    void startCallApp()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), QString::fromLatin1(kCallSpeaker));
        callApp.setProcessEnvironment(env);
        callApp.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP)),
            {pulse.serverAddress(), farWav, QStringLiteral("wait"), QString::fromLatin1(kRoomMicrophone),
                QStringLiteral("wait")});
        ASSERT_TRUE(callApp.waitForStarted()) << callApp.errorString().toStdString();
        ASSERT_TRUE(test::waitFor([&] { return callApp.canReadLine(); }, 10000))
            << callApp.readAllStandardError().toStdString();
        ASSERT_EQ(callApp.readLine().trimmed(), QByteArray("recording"));
    }
    // `trigger` starts a meeting; it is given again only while the application has not begun a start at all.
    void consentAndWaitForRecording(road::Desk& desk, qsizetype tapsBefore, const std::function<void()>& trigger)
    {
        const QString begun = QStringLiteral("meeting: app context captured");
        const qsizetype startsBefore = app->log().count(begun);
        for (int attempt = 0; attempt < 3; ++attempt) {
            trigger();
            if (waitShown(&MeetingCallRoad::startRecordingButton, 15000) || app->log().count(begun) > startsBefore)
                break;
            std::cerr << "the start was not taken up; trying it again\n";
        }
        ASSERT_TRUE(clickStartRecording(desk)) << app->log().toStdString();
        // The alert is gone from the map before anything else is clicked: a click on where it stood would land on
        // what is under it.
        EXPECT_TRUE(test::waitFor([&] { return !map().first(&MeetingCallRoad::startRecordingButton).has_value(); }))
            << road::readText(mapPath()).toStdString();
        // The system lane opened with the capture.
        EXPECT_GT(app->log().count(QStringLiteral("meeting: system-audio tap streams=")), tapsBefore)
            << app->log().toStdString();
        EXPECT_FALSE(app->log().contains(QStringLiteral("meeting: them-lane unavailable"))) << app->log().toStdString();
    }
    QString waitForNewNote(const QStringList& before)
    {
        QString note;
        test::waitFor(
            [&] {
                for (const QString& path : meetingNotes())
                    if (!before.contains(path))
                        note = path;
                return !note.isEmpty() && app->log().contains(QStringLiteral("meeting: structured + saved in"));
            },
            120000);
        return note;
    }
    // The transcript's lines of one speaker ("Me" or "Them"), without the label. The other side's lines are
    // "Them" or, once its voice is known, "Speaker N".
    static QStringList linesOf(const QString& note, const QString& speaker)
    {
        const qsizetype at = note.indexOf(QStringLiteral("\n## Transcript\n"));
        if (at < 0)
            return {};
        const qsizetype end = note.indexOf(QStringLiteral("\n## "), at + 1);
        QStringList out;
        const QRegularExpression label(speaker == QLatin1String("Them")
                ? QStringLiteral("^(Them|Speaker \\d+): ")
                : QStringLiteral("^") + QRegularExpression::escape(speaker) + QStringLiteral(": "));
        for (const QString& line : note.mid(at, end < 0 ? -1 : end - at).split(u'\n'))
            if (const QRegularExpressionMatch m = label.match(line); m.hasMatch())
                out << line.mid(m.capturedLength());
        return out;
    }

    QString farWav;
    QString nearWav;
    QString thirdWav;
    QProcess callApp;
};

} // namespace

TEST_F(MeetingCallRoad, OnLoudspeakersTheNoteHoldsTheOtherSideOnceAsThemAndTheUserAsMe)
{
    // Where screenshots go when the run asks for them (TOLLVANE_SCREENSHOTS), in that appearance.
    const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE", QStringLiteral("light"));
    test::FakeHttpServer ollama;
    const QJsonObject message {{"role", "assistant"}, {"content", QString::fromUtf8(kCallNote)}};
    const QByteArray answer = QJsonDocument(QJsonObject {{"message", message}, {"done", true}}).toJson();
    for (int i = 0; i < 3; ++i)
        ollama.enqueue("POST", "/api/chat", test::FakeHttpResponse::json(200, answer));
    launchWith(ollama.baseUrl(), appearance);
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startCallApp();

    const QStringList before = meetingNotes();
    consentAndWaitForRecording(desk, 0, [&] {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
    });
    // The tap hears the call app alone. The microphone follows the call app to the room's microphone: the default
    // input is the default output's monitor, where only the third program plays.
    EXPECT_TRUE(app->log().contains(QStringLiteral("meeting: system-audio tap scope=include")))
        << app->log().toStdString();

    // The other side speaks; the third program plays; the user answers.
    callApp.write("\n");
    ASSERT_TRUE(test::waitFor([&] { return callApp.canReadLine(); }, 30000))
        << callApp.readAllStandardError().toStdString();
    EXPECT_EQ(callApp.readLine().trimmed(), QByteArray("played"));
    QString error;
    ASSERT_TRUE(pulse.play(thirdWav, &error)) << error.toStdString();
    ASSERT_TRUE(sayInRoom(nearWav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 1500); // the last words reach the capture

    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));
    const QString path = waitForNewNote(before);
    ASSERT_FALSE(path.isEmpty()) << app->log().toStdString();
    const QString note = road::readText(path);
    const QStringList them = linesOf(note, QStringLiteral("Them"));
    const QStringList me = linesOf(note, QStringLiteral("Me"));
    EXPECT_LE(test::wordErrorRate(kFar, them.join(u' ')), 0.4) << note.toStdString();
    EXPECT_LE(test::wordErrorRate(kNear, me.join(u' ')), 0.5) << note.toStdString() << app->log().toStdString();
    // Once: no "Me" line repeats what the other side said.
    for (const QString& line : me)
        EXPECT_FALSE(test::sharesFourWords(line, kFar)) << line.toStdString() << "\n" << note.toStdString();
    for (const QString& word : {QStringLiteral("radio"), QStringLiteral("jazz"), QStringLiteral("night")})
        EXPECT_FALSE(test::normalizedWords(note).contains(word)) << word.toStdString() << "\n" << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("never reached Tollvane"))) << note.toStdString();
    callApp.write("\n");

    // The note as the user opens it.
    ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries")
            && s.name == QLatin1String("All Notes");
    })) << road::readText(mapPath()).toStdString();
    ASSERT_TRUE(clickOn(desk, road::noteRow(QStringLiteral("Report and budget"))));
    EXPECT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("note opened: meetings/")); }, 20000));
    test::waitFor([] { return false; }, 800);
    const auto window = waitShown(
        [](const road::Shown& s) { return s.kind == QLatin1String("window") && s.object == QLatin1String("main"); });
    ASSERT_TRUE(window.has_value());
    if (!shots.isEmpty())
        desk.shot(window->window.toUInt(nullptr, 16))
            .save(shots + QStringLiteral("/meeting-call-note-") + appearance + QStringLiteral(".png"));
    // The transcript beside it: the other side's line as Them, the user's as Me.
    ASSERT_TRUE(clickOn(desk, [](const road::Shown& s) {
        return s.kind == QLatin1String("widget")
            && (s.name == QLatin1String("Transcript") || s.text == QLatin1String("Transcript"))
            && s.cls != QLatin1String("QLabel") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    EXPECT_TRUE(waitShown([](const road::Shown& s) {
        return s.object == QLatin1String("noteTranscript") && !s.rect.isEmpty();
    })) << road::readText(mapPath()).toStdString();
    test::waitFor([] { return false; }, 800);
    if (!shots.isEmpty())
        desk.shot(window->window.toUInt(nullptr, 16))
            .save(shots + QStringLiteral("/meeting-call-transcript-") + appearance + QStringLiteral(".png"));
}

TEST_F(MeetingCallRoad, EveryWayOfStartingAMeetingRecordsTheOtherSide)
{
    test::FakeHttpServer gone;
    const QString url = gone.baseUrl();
    gone.close();
    launchWith(url);
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startCallApp();
    const auto recordButton = [](const road::Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("recordMeetingButton")
            && !s.rect.isEmpty();
    };
    const auto taps = [&] { return app->log().count(QStringLiteral("meeting: system-audio tap streams=")); };
    const auto stopped = [&](qsizetype savesBefore) {
        return test::waitFor(
            [&] { return app->log().count(QStringLiteral("meeting: saved RAW")) > savesBefore; }, 60000);
    };
    const auto saves = [&] { return app->log().count(QStringLiteral("meeting: saved RAW")); };

    // The tray, whose row names the hot key that starts a meeting as well.
    qsizetype before = taps();
    consentAndWaitForRecording(desk, before, [&] {
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))))
            << road::readText(mapPath()).toStdString();
        const auto row = waitShown(entryStarting(QStringLiteral("Start Meeting")));
        ASSERT_TRUE(row.has_value()) << road::readText(mapPath()).toStdString();
        EXPECT_EQ(row->text, QStringLiteral("Start Meeting  Ctrl+Alt+M"));
        ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Start Meeting"))));
    });
    ASSERT_TRUE(sayInRoom(nearWav));
    qsizetype saved = saves();
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Tollvane"))));
    ASSERT_TRUE(clickOn(desk, entryStarting(QStringLiteral("Stop Meeting"))));
    ASSERT_TRUE(stopped(saved)) << app->log().toStdString();

    // The record button.
    before = taps();
    std::optional<road::Shown> button;
    consentAndWaitForRecording(desk, before, [&] {
        button = waitShown(recordButton);
        ASSERT_TRUE(button.has_value()) << road::readText(mapPath()).toStdString();
        desk.moveTo(button->rect.center());
        desk.click(button->rect.center());
    });
    ASSERT_TRUE(button.has_value());
    ASSERT_TRUE(sayInRoom(nearWav));
    saved = saves();
    // The companion stands over the record button: the user closes it first.
    ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    desk.click(button->rect.center());
    ASSERT_TRUE(stopped(saved)) << app->log().toStdString();

    // The hot key.
    before = taps();
    consentAndWaitForRecording(desk, before, [&] { desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft}); });
    ASSERT_TRUE(sayInRoom(nearWav));
    saved = saves();
    desk.chord('m', {road::Desk::kControl, road::Desk::kAltLeft});
    ASSERT_TRUE(stopped(saved)) << app->log().toStdString();
    callApp.write("\n\n");
}
