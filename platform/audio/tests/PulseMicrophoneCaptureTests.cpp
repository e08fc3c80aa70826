#include "platform/audio/PulseMicrophoneCapture.h"
#include "testing/PrivatePulseAudio.h"
#include "platform/audio/tests/SpeechCapture.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <functional>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::PrivatePulseAudio;

namespace {

// Starts a capture and waits for its answer.
std::optional<MicrophoneError> startAndWait(MicrophoneCapture& capture, const QString& device = {})
{
    bool answered = false;
    std::optional<MicrophoneError> error;
    capture.startRecording(device, [&](std::optional<MicrophoneError> e) {
        error = e;
        answered = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return answered; }, 10000)) << "no answer to the start";
    return error;
}

Result<QList<AudioInputDevice>, MicrophoneError> devicesOf(MicrophoneCapture& capture)
{
    std::optional<Result<QList<AudioInputDevice>, MicrophoneError>> answer;
    capture.listInputDevices([&](Result<QList<AudioInputDevice>, MicrophoneError> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(test::waitFor([&] { return answer.has_value(); }, 10000));
    return answer ? *answer : Result<QList<AudioInputDevice>, MicrophoneError>::failure({});
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

class PulseCaptureTest : public ::testing::Test {
protected:
    PrivatePulseAudio server;
};

TEST_F(PulseCaptureTest, RecordsWhatPlaysIntoTheVirtualMicrophoneAt16kHz)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why))
        GTEST_SKIP() << why.toStdString();
    const QString wav = test::makeTempDir(QStringLiteral("speech")) + QStringLiteral("/spoken.wav");
    ASSERT_TRUE(test::speak(QStringLiteral("the weather will be cold and windy"), QStringLiteral("slt"), wav, &why));

    auto recording = test::recordPlayback(server, wav);
    ASSERT_TRUE(recording.isOk()) << recording.error().toStdString();
    const auto& r = recording.value();
    EXPECT_EQ(r.deviceRate, 48000) << "the null sink runs at 48 kHz, so the resampler was in the path";
    // 16,000 samples per second of wall time once samples flow, give or take a few device buffers.
    EXPECT_NEAR(r.audioSeconds, r.flowingSeconds, 0.4);
    EXPECT_GT(peakOf(r.samples), 0.05f) << "speech, not silence";
    // One energy value per 0.1 s buffer; the lead-in is quiet and the speech loud.
    EXPECT_EQ(r.energy.size(), (r.samples.size() + 1599) / 1600);
    ASSERT_GT(r.energy.size(), 5u);
    EXPECT_LT(r.energy.front(), 0.1f);
    EXPECT_GT(*std::max_element(r.energy.begin(), r.energy.end()), 0.5f);
}

TEST_F(PulseCaptureTest, ListsMicrophonesByStableNameAndMarksTheDefault)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    PulseMicrophoneCapture capture(server.serverAddress());
    auto devices = devicesOf(capture);
    ASSERT_TRUE(devices.isOk()) << devices.error().message().toStdString();
    // The sink's monitor is an output, not a microphone, and is left out.
    ASSERT_EQ(devices.value().size(), 1);
    const AudioInputDevice& mic = devices.value().front();
    EXPECT_EQ(mic.id, QLatin1String(PrivatePulseAudio::kSource));
    EXPECT_EQ(mic.description, QStringLiteral("Microphone"));
    EXPECT_TRUE(mic.isDefault);
    EXPECT_EQ(mic.nativeRate, 48000);

    // A second microphone joins the list; the ids do not depend on the order devices appeared in.
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
        QStringLiteral("source_name=usb_mic"), QStringLiteral("rate=44100")}));
    devices = devicesOf(capture);
    ASSERT_TRUE(devices.isOk());
    QStringList ids;
    for (const auto& d : devices.value())
        ids.append(d.id + (d.isDefault ? QStringLiteral("*") : QString()));
    ids.sort();
    EXPECT_EQ(ids, (QStringList {QStringLiteral("tollvane_mic*"), QStringLiteral("usb_mic")}));
}

TEST_F(PulseCaptureTest, SignalsWhenTheDefaultInputChanges)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    PulseMicrophoneCapture capture(server.serverAddress());
    QStringList changed;
    QObject::connect(&capture, &MicrophoneCapture::defaultInputChanged, [&](const QString& id) { changed.append(id); });
    ASSERT_TRUE(devicesOf(capture).isOk()); // connected and subscribed
    ASSERT_TRUE(server.pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=usb_mic")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("usb_mic")}));
    ASSERT_TRUE(test::waitFor([&] { return !changed.isEmpty(); }, 5000));
    EXPECT_EQ(changed.first(), QStringLiteral("usb_mic"));
}

TEST_F(PulseCaptureTest, OpensANamedMicrophoneAndRefusesAnUnknownOne)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
        QStringLiteral("source_name=usb_mic"), QStringLiteral("rate=44100")}));
    PulseMicrophoneCapture capture(server.serverAddress());
    EXPECT_FALSE(startAndWait(capture, QStringLiteral("usb_mic")).has_value());
    EXPECT_TRUE(capture.isRecording());
    EXPECT_EQ(capture.deviceRate(), 44100);
    EXPECT_TRUE(test::waitFor([&] { return capture.sampleCount() >= 3200; }, 5000));
    capture.stopRecording();
    EXPECT_FALSE(capture.isRecording());

    const auto error = startAndWait(capture, QStringLiteral("no_such_mic"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->failure, MicrophoneFailure::noMicrophone);
    EXPECT_EQ(error->message(), QStringLiteral("microphone unavailable: no input device named \"no_such_mic\""));
    EXPECT_FALSE(capture.isRecording());
    EXPECT_EQ(capture.sampleCount(), 0) << "a new start clears the last capture";
}

// The device or the whole server goes away while recording: the capture ends with the reason, every sample
// recorded until then stays, and the next start says what is missing now.
TEST(PulseCapture, LosingTheDeviceMidCaptureKeepsItsSamplesAndSaysWhy)
{
    struct Case {
        const char* name;
        std::function<bool(PrivatePulseAudio&)> loss;
        const char* reason;
        MicrophoneFailure nextStart;
    };
    const Case cases[] = {
        {"microphone unplugged", [](PrivatePulseAudio& s) { return s.unplugMicrophone(); },
            "microphone unavailable: the input device went away (", MicrophoneFailure::noMicrophone},
        {"server died",
            [](PrivatePulseAudio& s) {
                s.kill();
                return true;
            },
            "microphone unavailable: ", MicrophoneFailure::noServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivatePulseAudio server;
        TOLLVANE_START_PRIVATE_PULSE(server);
        PulseMicrophoneCapture capture(server.serverAddress());
        QList<MicrophoneError> failed;
        QObject::connect(
            &capture, &MicrophoneCapture::captureFailed, [&](const MicrophoneError& e) { failed.append(e); });
        ASSERT_FALSE(startAndWait(capture).has_value());
        ASSERT_TRUE(test::waitFor([&] { return capture.sampleCount() >= 4800; }, 5000));
        const int before = capture.sampleCount();
        ASSERT_TRUE(c.loss(server));
        ASSERT_TRUE(test::waitFor([&] { return !failed.isEmpty(); }, 5000));
        EXPECT_EQ(failed.first().failure, MicrophoneFailure::deviceLost);
        EXPECT_TRUE(failed.first().message().startsWith(QLatin1String(c.reason)))
            << failed.first().message().toStdString();
        EXPECT_FALSE(capture.isRecording());
        EXPECT_GE(capture.sampleCount(), before);
        ASSERT_TRUE(capture.lastError().has_value());
        EXPECT_EQ(capture.lastError()->failure, MicrophoneFailure::deviceLost);

        // With only the sink's monitor left there is no microphone; with the server gone, no server.
        const auto again = startAndWait(capture);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->failure, c.nextStart);
    }
}

TEST(PulseCapture, NoServerGivesTheTypedErrorForCaptureAndDeviceList)
{
    const QString missing
        = QStringLiteral("unix:") + test::makeTempDir(QStringLiteral("nopulse")) + QStringLiteral("/native");
    PulseMicrophoneCapture capture(missing);
    const auto error = startAndWait(capture);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->failure, MicrophoneFailure::noServer);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("microphone unavailable: no audio server (")))
        << error->message().toStdString();
    EXPECT_FALSE(capture.isRecording());
    const auto devices = devicesOf(capture);
    ASSERT_FALSE(devices.isOk());
    EXPECT_EQ(devices.error().failure, MicrophoneFailure::noServer);
}

TEST(PulseCapture, AServerThatNeverAnswersDoesNotHoldUpTheCaller)
{
    // A socket that accepts and then says nothing: libpulse waits for the handshake on its own thread.
    QLocalServer silent;
    const QString path = test::makeTempDir(QStringLiteral("silent")) + QStringLiteral("/native");
    ASSERT_TRUE(silent.listen(path));
    QList<QLocalSocket*> held;
    QObject::connect(&silent, &QLocalServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    bool answered = false;
    {
        PulseMicrophoneCapture capture(QStringLiteral("unix:") + path);
        QElapsedTimer timer;
        timer.start();
        capture.startRecording({}, [&](std::optional<MicrophoneError>) { answered = true; });
        EXPECT_LT(timer.elapsed(), 100);
        EXPECT_TRUE(test::waitFor([&] { return !held.isEmpty(); }, 5000));
        test::waitFor([] { return false; }, 200);
        EXPECT_FALSE(capture.isRecording());
        // Going away with the start still pending neither hangs nor calls back later.
    }
    test::waitFor([] { return false; }, 200);
    EXPECT_FALSE(answered);
}

} // namespace
