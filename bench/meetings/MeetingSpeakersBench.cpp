// Speaker numbers on the ten-minute two-voice fixture: the sentence set spoken by two flite voices taking turns,
// as the other side of a call, through the recorder twice on two cores: once with the diarizer numbering every
// system chunk and once without. Reported: the decode time of each run, the diarizer's own time, what it adds to
// the decode time, and each run's wall time against the audio's length. Goals: the diarizer adds at most 10 % to
// the decode time; the run with it at most 0.5x real time.
#include "meetings/lane/SampleBuffer.h"
#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/speakers/MeetingDiarizer.h"

#include "bench/meetings/MeetingBenchTape.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <mutex>

using namespace tollvane;

namespace {

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Run {
    double wall = 0;
    double decode = 0;
    double diarize = 0;
    int chunks = 0;
    std::map<int, int> segmentsBySpeaker; // 0: no number
};

Run runRecorder(Transcriber& transcriber, const std::vector<float>& mic, const std::vector<float>& system,
    bool diarize, const QTemporaryDir& dir)
{
    Run run;
    SampleBuffer micBuffer;
    SampleBuffer systemBuffer;
    bench::TwoLanePlayer player(mic, system, micBuffer, systemBuffer);
    std::mutex mutex;
    MeetingDiarizer diarizer({{}, [](const QString&) {}});
    MeetingRecorder::Options options = bench::recorderOptions(dir, player.clock());
    options.decode = [&](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
        const bool preview = label.startsWith(QLatin1String("preview"));
        if (preview)
            return QList<DecodedSegment>();
        QElapsedTimer t;
        t.start();
        auto out = transcriber.transcribeSegments(window, path, hardCut, label, false);
        std::lock_guard lock(mutex);
        run.decode += seconds(t);
        return out;
    };
    options.diarize = [&](const QString& session, const std::vector<float>& samples,
                          const QList<SpeakerOverlapVote::Span>& spans) {
        if (!diarize)
            return QList<std::optional<int>>(spans.size());
        QElapsedTimer t;
        t.start();
        auto out = diarizer.annotate(session, samples, spans);
        if (out.size() == spans.size() && !spans.isEmpty() && run.chunks == 0)
            diarizer.waitForLoad(); // the first chunk starts the load; the rest find it ready
        std::lock_guard lock(mutex);
        run.diarize += seconds(t);
        ++run.chunks;
        return out;
    };
    options.system = {[] { return std::optional<QString>(); }, [] {}, &systemBuffer};
    // No streaming lane, and the decoder preview's decodes find nothing: the runs cost their chunk decodes.
    options.speechPreview = [](std::function<void(const QString&)> log) {
        return std::make_unique<MeetingSpeechPreviewLane>(MeetingSpeechPreviewLane::pocketsphinxFactory({}),
            [] { return QStringList(); }, log, [] { return std::optional<QString>(); });
    };
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &micBuffer}, std::move(options));
    QElapsedTimer wall;
    wall.start();
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    player.waitForEnd();
    recorder.stop();
    run.wall = seconds(wall);
    for (const TranscriptSegment& s : recorder.segments())
        if (s.source == AudioSource::system)
            ++run.segmentsBySpeaker[s.speakerIndex.value_or(0)];
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool pinned = bench::pinToTwoCores();
    QTemporaryDir dir;
    QString why;
    // Two voices taking turns, half a second apart.
    const std::optional<std::vector<float>> system = bench::tenMinuteTape(
        dir, &why, [](qsizetype i) { return i % 2 == 0 ? QStringLiteral("slt") : QStringLiteral("awb"); }, 8000);
    if (!system) {
        std::fprintf(stderr, "cannot make the tape: %s\n", qPrintable(why));
        return 1;
    }
    const std::vector<float> mic(system->size(), 0.0f);
    const double audio = double(system->size()) / 16000.0;
    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    const Run without = runRecorder(*loaded, mic, *system, false, dir);
    const Run with = runRecorder(*loaded, mic, *system, true, dir);
    std::printf("speakers bench: %.0f s of two voices taking turns, %s\n", audio,
        pinned ? "pinned to two cores" : "NOT pinned (fewer than two cores allowed)");
    std::printf("  without diarizer: wall %.1f s (%.3fx real time), decode %.1f s\n", without.wall,
        without.wall / audio, without.decode);
    std::printf("  with diarizer:    wall %.1f s (%.3fx real time), decode %.1f s, diarizer %.2f s over %d chunks\n",
        with.wall, with.wall / audio, with.decode, with.diarize, with.chunks);
    std::printf("  diarizer added to decode time: %.1f %% (goal <= 10 %%); with it %.3fx real time (goal <= 0.5x)\n",
        100.0 * with.diarize / std::max(with.decode, 1e-9), with.wall / audio);
    std::printf("  system segments by speaker number (0: none):");
    for (const auto& [speaker, count] : with.segmentsBySpeaker)
        std::printf(" %d:%d", speaker, count);
    std::printf("\n");
    return 0;
}
