// Ten minutes of flite sentences (the word-error-rate set over and over, a second of silence after each) played into
// the meeting recorder on a virtual clock, so the run costs only the recorder's own work: ticks, cuts, decodes,
// stitching, partial file and checkpoints. The same chunks the recorder decoded are then decoded by the recognizer
// alone. Both run pinned to two cores. Goals: decoding at most half the audio's length, the recorder within 1.15x of
// the recognizer alone.
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "meetings/recorder/tests/RecorderTape.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace tollvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool pinned = bench::pinToTwoCores();
    QTemporaryDir dir;
    QString why;
    const std::optional<std::vector<float>> recorded = bench::tenMinuteTape(dir, &why);
    if (!recorded) {
        std::fprintf(stderr, "cannot make the tape: %s\n", qPrintable(why));
        return 1;
    }
    const std::vector<float>& tape = *recorded;
    const double audioSeconds = double(tape.size()) / 16000.0;

    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    Transcriber& transcriber = *loaded;

    SampleBuffer buffer;
    test::RecorderTape player(tape, buffer);
    std::vector<std::vector<float>> windows;
    double recorderDecodeSeconds = 0;
    MeetingRecorder::Clock c = player.clock();
    MeetingRecorder::Options options = bench::recorderOptions(dir, c);
    options.decode = [&](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
        windows.push_back(window);
        QElapsedTimer t;
        t.start();
        auto out = transcriber.transcribeSegments(window, path, hardCut, label);
        recorderDecodeSeconds += double(t.nsecsElapsed()) / 1e9;
        return out;
    };
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &buffer}, std::move(options));

    QElapsedTimer wall;
    wall.start();
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson);
    player.waitForEnd();
    recorder.stop();
    const double recorderSeconds = double(wall.nsecsElapsed()) / 1e9;

    wall.restart();
    for (const std::vector<float>& window : windows)
        transcriber.transcribeSegments(window, MeetingAudioPath::microphone, true, QStringLiteral("direct"));
    const double directSeconds = double(wall.nsecsElapsed()) / 1e9;

    std::printf("meeting recorder bench: %.0f s of audio, %zu chunks, %s\n", audioSeconds, windows.size(),
        pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
    std::printf("  recognizer alone on the same chunks: %.2f s (%.3fx audio; goal <= 0.5x: %s)\n", directSeconds,
        directSeconds / audioSeconds, directSeconds / audioSeconds <= 0.5 ? "met" : "MISSED");
    std::printf("  recorder loop and drains:            %.2f s (%.3fx audio), of which decoding %.2f s\n",
        recorderSeconds, recorderSeconds / audioSeconds, recorderDecodeSeconds);
    std::printf("  recorder / recognizer alone:         %.3fx (goal <= 1.15x: %s)\n", recorderSeconds / directSeconds,
        recorderSeconds / directSeconds <= 1.15 ? "met" : "MISSED");
    return 0;
}
