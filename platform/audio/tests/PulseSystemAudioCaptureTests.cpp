#include "platform/audio/PulseSystemAudioCapture.h"
#include "testing/BuildTree.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

using namespace tollvane;

namespace {

// What the capture delivered, gathered from its thread.
struct Collected {
    std::mutex mutex;
    std::vector<float> samples;

    void add(std::span<const float> s)
    {
        std::lock_guard lock(mutex);
        samples.insert(samples.end(), s.begin(), s.end());
    }
    double loudSeconds()
    {
        std::lock_guard lock(mutex);
        size_t loud = 0;
        for (float v : samples)
            loud += std::fabs(v) > 0.01f ? 1 : 0;
        return double(loud) / 16000.0;
    }
    // Where the first loud sample lies, in seconds of the lane; none without one.
    std::optional<double> firstLoudSecond()
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 0.01f)
                return double(i) / 16000.0;
        return std::nullopt;
    }
};

template<typename Condition> bool waitFor(Condition condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString callAppPath()
{
    return test::buildPath(QStringLiteral(TOLLVANE_TEST_CALLAPP));
}

// The call app counts once its microphone stream runs.
bool callAppRecords(PulseSystemAudioCapture& capture)
{
    for (const auto& p : capture.liveAudioProcesses())
        if (p.bundleID == QStringLiteral("tollvane_test_callapp") && p.isRunningInput)
            return true;
    return false;
}

} // namespace

TEST(PulseSystemAudioCapture, HearsOnlyTheCallAppWhileItRecordsTheMicrophone)
{
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    QTemporaryDir dir;
    const QString far = dir.filePath(QStringLiteral("far.wav"));
    const QString other = dir.filePath(QStringLiteral("other.wav"));
    QString why;
    ASSERT_TRUE(
        test::speak(QStringLiteral("the budget review moves to thursday afternoon"), QStringLiteral("slt"), far, &why))
        << why.toStdString();
    ASSERT_TRUE(test::speak(QStringLiteral("this is the radio playing music"), QStringLiteral("kal"), other, &why))
        << why.toStdString();

    QProcess callApp;
    callApp.start(callAppPath(), {server.serverAddress(), far, QStringLiteral("1500")});
    ASSERT_TRUE(callApp.waitForStarted());
    QStringList lines;
    std::mutex linesMutex;
    PulseSystemAudioCapture::Options options;
    options.server = server.serverAddress();
    options.ownBundleID = QStringLiteral("tollvane");
    options.log = [&](const QString& line) {
        std::lock_guard lock(linesMutex);
        lines << line;
    };
    PulseSystemAudioCapture capture(options);
    ASSERT_TRUE(waitFor([&] { return callAppRecords(capture); }));
    Collected collected;
    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(capture.start([&](std::span<const float> s) { collected.add(s); }), std::nullopt);
    // Another program plays at the same time; it is not part of the call.
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--server=") + server.serverAddress(), other});
    // Once the call app's playback starts, the capture follows its new stream.
    ASSERT_TRUE(waitFor([&] { return capture.openStreamCount() == 1; }, 20000));
    const double followedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    ASSERT_TRUE(callApp.waitForFinished(30000));
    EXPECT_EQ(callApp.exitCode(), 0) << callApp.readAllStandardError().toStdString();
    player.waitForFinished(30000);
    EXPECT_EQ(capture.openStreamCount(), 1) << "the other player is never recorded";
    capture.stop();
    EXPECT_EQ(capture.openStreamCount(), 0);
    EXPECT_GT(collected.loudSeconds(), 0.5);
    // The lane kept time in silence until the call played, as the microphone does: its echo lies beside it.
    ASSERT_TRUE(collected.firstLoudSecond().has_value());
    EXPECT_GE(*collected.firstLoudSecond(), followedAfter - 0.3) << "followed after " << followedAfter << " s";
    std::lock_guard lock(linesMutex);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(
        QStringLiteral("meeting: system-audio tap scope=include processes=1 families=tollvane_test_callapp")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("follows new stream")));
}

TEST(PulseSystemAudioCapture, WithoutACallAppHearsTheDefaultOutput)
{
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("voice.wav"));
    QString why;
    ASSERT_TRUE(test::speak(QStringLiteral("good morning everyone"), QStringLiteral("slt"), wav, &why));
    PulseSystemAudioCapture::Options options;
    options.server = server.serverAddress();
    PulseSystemAudioCapture capture(options);
    Collected collected;
    ASSERT_EQ(capture.start([&](std::span<const float> s) { collected.add(s); }), std::nullopt);
    EXPECT_EQ(capture.openStreamCount(), 1);
    ASSERT_TRUE(server.play(wav, &why)) << why.toStdString();
    EXPECT_TRUE(waitFor([&] { return collected.loudSeconds() > 0.3; }));
    capture.stop();
}

TEST(PulseSystemAudioCapture, AFailedStartLeavesNoStreamOpen)
{
    PulseSystemAudioCapture::Options options;
    options.server = QStringLiteral("unix:/nonexistent/tollvane-sysaudio-test");
    PulseSystemAudioCapture capture(options);
    const auto error = capture.start([](std::span<const float>) {});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(capture.openStreamCount(), 0);
    EXPECT_TRUE(capture.liveAudioProcesses().empty());
    capture.stop();
}

TEST(PulseSystemAudioCapture, AStreamDeliveredLateIsNotPushedLaterBySilence)
{
    // A busy machine holds the capture's loop up for a while. What the call's stream played meanwhile comes late,
    // in one burst; silence put in its place for the clock would cut the tone and push the rest of it later.
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                         QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                         QStringLiteral("16"), tone, QStringLiteral("synth"), QStringLiteral("3"),
                                         QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                         QStringLiteral("0.3")});
    if (!sox.waitForFinished(20000) || sox.exitCode() != 0)
        GTEST_SKIP() << "sox cannot write the tone";
    QProcess callApp;
    callApp.start(callAppPath(), {server.serverAddress(), tone, QStringLiteral("1000")});
    ASSERT_TRUE(callApp.waitForStarted());
    PulseSystemAudioCapture::Options options;
    options.server = server.serverAddress();
    options.ownBundleID = QStringLiteral("tollvane");
    PulseSystemAudioCapture capture(options);
    ASSERT_TRUE(waitFor([&] { return callAppRecords(capture); }));
    Collected collected;
    bool stalled = false;
    ASSERT_EQ(capture.start([&](std::span<const float> s) {
        collected.add(s);
        // Once the tone is under way, the loop is held up for 700 ms.
        if (!stalled && collected.loudSeconds() > 1.0) {
            stalled = true;
            QThread::msleep(700);
        }
    }),
        std::nullopt);
    ASSERT_TRUE(callApp.waitForFinished(30000));
    EXPECT_TRUE(stalled);
    waitFor([] { return false; }, 500);
    capture.stop();
    // The tone holds no silence: from its first loud sample to its last, three seconds.
    std::lock_guard lock(collected.mutex);
    const auto loud = [](float v) { return std::fabs(v) > 0.01f; };
    const auto first = std::find_if(collected.samples.begin(), collected.samples.end(), loud);
    const auto last = std::find_if(collected.samples.rbegin(), collected.samples.rend(), loud);
    ASSERT_NE(first, collected.samples.end());
    const double span = double(std::distance(first, last.base())) / 16000.0;
    EXPECT_NEAR(span, 3.0, 0.05);
}
