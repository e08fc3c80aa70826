// The recorder's lanes as a user meets them, with the application's own binary under the private X server and
// PulseAudio of the other meeting roads: a conversation of several turns keeps its order in the note, and a room
// microphone that is unplugged is said lost on the indicator and heard again once the server has it back, without
// anyone choosing it.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"

#include "testing/SpeechFixtures.h"

#include <QRegularExpression>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class MeetingRecorderRoad : public MeetingRoad {
protected:
    QString home;

    static QString words(QString transcript)
    {
        transcript.remove(QStringLiteral("Me: "));
        return transcript.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    }
    static std::function<bool(const road::Shown&)> face(const QString& title)
    {
        return [title](const road::Shown& s) { return s.kind == QLatin1String("face") && s.object == title; };
    }
    void quiet(int ms) { test::waitFor([] { return false; }, ms); } // silence on both lanes, as between turns
};

struct Turn {
    bool far; // the other side on the speaker, else the user in the room
    QString voice;
    QString text;
    QString keyword; // a word of this turn alone
};

} // namespace

// Four turns, each after seconds of silence, the other side and the user taking turns: every turn lands on its
// speaker's line, and the lines come in the order the turns were said, none merged across the other's.
TEST_F(MeetingRecorderRoad, FourTurnsOfTwoVoicesComeInTheOrderTheyWereSaid)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QList<Turn> turns = {
        {true, QStringLiteral("slt"), kSentence, QStringLiteral("report")},
        {false, QStringLiteral("awb"), QStringLiteral("we will review the budget numbers with the finance team"),
            QStringLiteral("budget")},
        {true, QStringLiteral("slt"), QStringLiteral("the garden behind the office needs more water in summer"),
            QStringLiteral("garden")},
        {false, QStringLiteral("awb"), QStringLiteral("my brother bought a new bicycle for the long holiday"),
            QStringLiteral("bicycle")},
    };
    QStringList wavs;
    QString why;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        wavs.append(home + QStringLiteral("/turn%1.wav").arg(i));
        ASSERT_TRUE(test::speak(turns[i].text, turns[i].voice, wavs.last(), &why)) << why.toStdString();
    }
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    startFromTray(desk);
    for (qsizetype i = 0; i < turns.size(); ++i) {
        quiet(4000);
        ASSERT_TRUE(turns[i].far ? pulse.play(wavs[i], &why) : sayInRoom(wavs[i], &why)) << why.toStdString();
    }
    quiet(1500); // the last words reach the capture
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 90000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().front());
    const QStringList lines = section(note, QStringLiteral("## Transcript")).split(u'\n', Qt::SkipEmptyParts);
    qsizetype from = 0;
    for (const Turn& turn : turns) {
        qsizetype at = from;
        while (at < lines.size() && !lines[at].contains(turn.keyword))
            ++at;
        ASSERT_LT(at, lines.size()) << turn.keyword.toStdString() << " is missing or out of order\n"
                                    << note.toStdString();
        EXPECT_EQ(lines[at].startsWith(QStringLiteral("Me: ")), !turn.far)
            << turn.keyword.toStdString() << " is on the wrong speaker's line\n"
            << note.toStdString();
        from = at + 1;
    }
}

// On a machine whose only input is the room's microphone, unplugged mid-meeting: the indicator says the microphone
// hears nothing while it is gone; plugged back in, the server makes it the default input again by itself and the
// meeting records from it. TOLLVANE_SCREENSHOTS (a folder) keeps a picture of the indicator's warning in the run's
// appearance (TOLLVANE_APPEARANCE, "light" or "dark").
TEST_F(MeetingRecorderRoad, AnUnpluggedMicrophoneIsSaidLostAndHeardAgainOnceItIsBack)
{
    home = test::makeTempDir(QStringLiteral("home"));
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    launchMapped(home, {.appearance = appearance, .ollama = QStringLiteral("http://127.0.0.1:9")});
    road::Desk desk(x->display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    QString why;
    ASSERT_TRUE(pulse.unplugMicrophone(&why)) << why.toStdString(); // the server's own virtual input
    startFromTray(desk);
    ASSERT_TRUE(sayInRoom(wav, &why)) << why.toStdString(); // heard before it goes
    ASSERT_TRUE(pulse.unplugMicrophone(QString::fromLatin1(kRoomMicrophone), &why)) << why.toStdString();
    const QString lost = QStringLiteral("Mic not picking up your voice. Check your microphone.");
    // The indicator stands in for the companion window: closed, the indicator says it.
    ASSERT_NO_FATAL_FAILURE(closeCompanion(desk));
    ASSERT_TRUE(waitShown(face(lost), 90000)) << road::readText(mapPath()).toStdString() << app->log().toStdString();
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty())
        desk.shot(desk.root()).save(shots + QStringLiteral("/microphone-lost")
            + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png"));
    ASSERT_TRUE(addRoomMicrophone(&why)) << why.toStdString();
    ASSERT_TRUE(waitMicrophoneBack()) << app->log().toStdString();
    const QString afterReload = home + QStringLiteral("/after-reload.wav");
    const QString afterText = QStringLiteral("the purple elephant dances quietly under the bridge");
    ASSERT_TRUE(test::speak(afterText, QStringLiteral("slt"), afterReload, &why)) << why.toStdString();
    ASSERT_TRUE(sayInRoom(afterReload, &why)) << why.toStdString();
    quiet(1500);
    stopFromTray(desk);
    ASSERT_TRUE(test::waitFor([&] { return meetingNotes().size() == 1; }, 60000)) << app->log().toStdString();
    const QString note = road::readText(meetingNotes().front());
    const QString heard = words(section(note, QStringLiteral("## Transcript")));
    EXPECT_TRUE(heard.contains(QStringLiteral("elephant")) || heard.contains(QStringLiteral("bridge")))
        << "nothing said after the microphone came back is in the note\n"
        << note.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("report"))) << note.toStdString();
}
