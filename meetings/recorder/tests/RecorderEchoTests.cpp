// A call on loudspeakers recorded as the application records it, on the private sound server's real clocks: a call
// app taps the room's microphone and plays the other side into a speaker of its own, whose sound reaches the room's
// microphone 120 ms late at -13 dB; the user answers into the room between the other side's turns. The same
// conversation is recorded once without the echo and once with it: the user's lane must come out as well both times
// and hold none of the other side's turns.
#include "meetings/echo/MeetingAecEngine.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingRecorderService.h"
#include "meetings/recorder/tests/BundledTranscriber.h"

#include "dictation/recovery/WAVEncoder.h"
#include "platform/audio/AudioFileFeed.h"
#include "speech/Transcriber.h"
#include "testing/BuildTree.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <cstdio>
#include <mutex>

using namespace tollvane;

namespace {

constexpr int kRate = 16000;
constexpr const char* kSpeaker = "tollvane_echo_call_speaker";
constexpr const char* kRoomFeed = "tollvane_echo_room_feed";
constexpr const char* kRoomMicrophone = "tollvane_echo_room";

struct Conversation {
    QString farTape;
    QString nearTape;
    QStringList far;
    QStringList near;
};

bool writeTape(const QString& path, const std::vector<float>& samples)
{
    const std::optional<QByteArray> wav = WAVEncoder::encode(QList<float>(samples.begin(), samples.end()), kRate);
    QFile file(path);
    return wav && file.open(QIODevice::WriteOnly) && file.write(*wav) == wav->size();
}

// Six turns each, taking turns with a pause between them: the other side's voice on one tape, the user's on the
// other, each silent while the other speaks, so played together they make the conversation.
std::optional<Conversation> conversation(const QString& dir, QString* why)
{
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    if (sentences.size() < 18)
        return std::nullopt;
    Conversation c;
    std::vector<float> far(size_t(kRate), 0.0f);
    std::vector<float> near(size_t(kRate), 0.0f);
    for (int turn = 0; turn < 12; ++turn) {
        const bool other = turn % 2 == 0;
        const QString text = sentences[other ? turn / 2 : 10 + turn / 2].text;
        const QString wav = QStringLiteral("%1/turn-%2.wav").arg(dir).arg(turn);
        if (!test::speak(text, other ? QStringLiteral("slt") : QStringLiteral("awb"), wav, why))
            return std::nullopt;
        auto samples = AudioFileFeed::readWav(wav);
        if (!samples) {
            *why = samples.error();
            return std::nullopt;
        }
        std::vector<float>& speaking = other ? far : near;
        std::vector<float>& quiet = other ? near : far;
        speaking.insert(speaking.end(), samples.value().begin(), samples.value().end());
        quiet.insert(quiet.end(), samples.value().size(), 0.0f);
        const size_t pause = size_t(kRate * 13 / 10);
        far.insert(far.end(), pause, 0.0f);
        near.insert(near.end(), pause, 0.0f);
        (other ? c.far : c.near).append(text);
    }
    c.farTape = dir + QStringLiteral("/far.wav");
    c.nearTape = dir + QStringLiteral("/near.wav");
    if (!writeTape(c.farTape, far) || !writeTape(c.nearTape, near)) {
        *why = QStringLiteral("the tapes could not be written");
        return std::nullopt;
    }
    return c;
}

struct Heard {
    QStringList me;
    QStringList them;
    QStringList aecLines;
};

// One meeting over the conversation on a fresh server, with or without the speaker's echo in the room.
std::optional<Heard> record(Transcriber& transcriber, const Conversation& c, bool echo, QString* why)
{
    test::PrivatePulseAudio pulse;
    if (!pulse.start(why))
        return std::nullopt;
    if (!pulse.addMicrophone(
            QString::fromLatin1(kRoomFeed), QString::fromLatin1(kRoomMicrophone), QStringLiteral("Room"), why)
        || !pulse.addMicrophone(
            QString::fromLatin1(kSpeaker), QStringLiteral("tollvane_echo_speaker_mic"), QStringLiteral("Speaker"), why)
        || !pulse.pactl({QStringLiteral("set-default-source"), QString::fromLatin1(kRoomMicrophone)}, nullptr, why))
        return std::nullopt;
    // -13 dB (the server's volume is cubic: 61 %): a laptop's speakers heard by its own microphone.
    if (echo && !pulse.addEchoPath(QString::fromLatin1(kSpeaker), QString::fromLatin1(kRoomFeed), 120, 61, why))
        return std::nullopt;
    // The service's sound-server connections find this server, as the application finds the user's.
    const QByteArray serverBefore = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", pulse.serverAddress().toUtf8());
    const auto restore = qScopeGuard([&] {
        MeetingAecEngine::shared().setLog({});
        if (serverBefore.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", serverBefore);
    });

    QProcess callApp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SINK"), QString::fromLatin1(kSpeaker));
    callApp.setProcessEnvironment(env);
    callApp.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP)),
        {pulse.serverAddress(), c.farTape, QStringLiteral("wait"), QString::fromLatin1(kRoomMicrophone),
            QStringLiteral("wait")});
    if (!callApp.waitForStarted() || !test::waitFor([&] { return callApp.canReadLine(); }, 10000)) {
        *why = QStringLiteral("the call app did not start");
        return std::nullopt;
    }
    callApp.readLine();

    Heard heard;
    std::mutex linesMutex;
    MeetingAecEngine::shared().setLog([&](const QString& line) {
        std::lock_guard lock(linesMutex);
        heard.aecLines << line;
    });
    {
        MeetingRecorderService service(transcriber);
        MeetingRecorder& recorder = service.recorder();
        // The words are checked: a loaded machine must not have the Stop limit put preview words in their place.
        recorder.setStopDecodeSeconds(60);
        if (const std::optional<QString> error = recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call)) {
            *why = *error;
            return std::nullopt;
        }
        // Both sides at once: each tape is silent while the other speaks.
        callApp.write("\n");
        callApp.waitForBytesWritten();
        const bool played = pulse.playInto(QString::fromLatin1(kRoomFeed), c.nearTape, why);
        test::waitFor([&] { return callApp.canReadLine(); }, 30000);
        QThread::msleep(1500); // the last words reach the capture
        recorder.stop();
        for (const TranscriptSegment& s : recorder.segments())
            (s.source == AudioSource::mic ? heard.me : heard.them).append(s.text);
        if (!played)
            return std::nullopt;
    }
    callApp.write("\n");
    callApp.waitForFinished(5000);
    return heard;
}

} // namespace

TEST(RecorderEcho, OnLoudspeakersTheUserLaneHoldsTheUserAsWellAsWithoutEchoAndNoneOfTheOtherSide)
{
    // The echo canceller works on the sound server's real clock: an unoptimised sanitizer build cannot keep up with
    // it, the far side's reference arrives seconds late and nothing is cancelled, whatever the code does.
    if (test::buildSlowdown() > 1.0)
        GTEST_SKIP() << "the echo canceller cannot keep real time in a sanitizer build";
    QString why;
    {
        test::PrivatePulseAudio probe;
        TOLLVANE_START_PRIVATE_PULSE(probe);
    }
    if (!test::canSpeak(QStringLiteral("slt"), &why) || !test::canSpeak(QStringLiteral("awb"), &why))
        GTEST_SKIP() << why.toStdString();
    const std::optional<Conversation> c = conversation(test::makeTempDir(QStringLiteral("recorder-echo")), &why);
    ASSERT_TRUE(c.has_value()) << why.toStdString();

    const std::unique_ptr<Transcriber> loaded = test::bundledTranscriber();
    ASSERT_TRUE(loaded);
    Transcriber& transcriber = *loaded;

    const std::optional<Heard> quiet = record(transcriber, *c, false, &why);
    ASSERT_TRUE(quiet.has_value()) << why.toStdString();
    const std::optional<Heard> loud = record(transcriber, *c, true, &why);
    ASSERT_TRUE(loud.has_value()) << why.toStdString();

    const QString said = c->near.join(u' ');
    const double without = test::wordErrorRate(said, quiet->me.join(u' '));
    const double with = test::wordErrorRate(said, loud->me.join(u' '));
    int farOnMe = 0;
    for (const QString& turn : c->far)
        for (const QString& line : loud->me)
            if (test::sharesFourWords(line, turn)) {
                ++farOnMe;
                break;
            }
    std::printf("loudspeakers: Me word error %.3f with the echo, %.3f without; %d of %lld far turns on Me lines\n",
        with, without, farOnMe, static_cast<long long>(c->far.size()));
    for (const QString& line : loud->aecLines)
        if (line.contains(QLatin1String("residual")) || line.contains(QLatin1String("passthrough")))
            std::printf("  %s\n", qPrintable(line));
    const std::string transcript
        = ("Me: " + loud->me.join(QStringLiteral("\nMe: ")) + "\nThem: " + loud->them.join(QStringLiteral("\nThem: ")))
              .toStdString();
    EXPECT_LE(with, without + 0.05) << transcript;
    EXPECT_EQ(farOnMe, 0) << transcript;
    // The other side itself is heard on its own lane.
    EXPECT_LE(test::wordErrorRate(c->far.join(u' '), loud->them.join(u' ')), 0.4) << transcript;
}
