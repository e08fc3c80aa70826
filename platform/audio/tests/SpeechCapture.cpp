#include "platform/audio/tests/SpeechCapture.h"

#include "platform/audio/PulseMicrophoneCapture.h"
#include "testing/PrivatePulseAudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <ctime>

namespace tollvane::test {

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    // An event loop woken by a coarse timer rather than a busy poll: the benchmark reads this process's CPU
    // time, which should be the capture's and not the waiting's.
    if (done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

Result<PlaybackRecording, QString> recordPlayback(
    PrivatePulseAudio& server, const QString& wavPath, int leadMs, int tailMs)
{
    using R = Result<PlaybackRecording, QString>;
    PulseMicrophoneCapture capture(server.serverAddress());
    bool answered = false;
    std::optional<MicrophoneError> error;
    const double cpuBefore = processCpuSeconds();
    capture.startRecording({}, [&](std::optional<MicrophoneError> e) {
        error = e;
        answered = true;
    });
    if (!spinUntil([&] { return answered; }, 10000))
        return R::failure(QStringLiteral("the capture did not start within 10 s"));
    if (error)
        return R::failure(error->message());
    // An idle null sink renders its first block of up to 2 s before its monitor delivers anything, so the lead
    // is counted from the first samples, not from the start.
    if (!spinUntil([&] { return capture.sampleCount() > 0; }, 5000))
        return R::failure(QStringLiteral("the virtual microphone delivered nothing within 5 s"));
    QElapsedTimer flowing;
    flowing.start();
    spinUntil([] { return false; }, leadMs);
    QString playError;
    if (!server.play(wavPath, &playError))
        return R::failure(playError);
    spinUntil([] { return false; }, tailMs);
    capture.stopRecording();
    PlaybackRecording recording;
    recording.cpuSeconds = processCpuSeconds() - cpuBefore;
    recording.flowingSeconds = double(flowing.elapsed()) / 1000.0;
    recording.samples = capture.samples();
    recording.energy = capture.relativeEnergy();
    recording.deviceRate = capture.deviceRate();
    recording.audioSeconds = double(recording.samples.size()) / double(MicrophoneCapture::kSampleRate);
    return R::ok(std::move(recording));
}

} // namespace tollvane::test
