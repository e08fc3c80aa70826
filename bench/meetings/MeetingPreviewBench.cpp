// The live preview's cost on the ten-minute two-lane fixture: flite sentences on the microphone and the same set,
// half a tape later and softer, as the other side of the call. Pinned to two cores, in one run:
//   A. the recorder with the decoder preview (streaming off): its loop, drains and preview decodes;
//   B. the recorder with the streaming lane (both lanes' pocketsphinx sessions);
//   C. pocketsphinx streaming the same audio alone, one decoder a lane on a thread each, no session around it;
//   D. the sessions alone on the same audio, as B feeds them (0.1 s batches).
// The recorders run on a virtual clock paced by their own work, so each costs what it computes: B waits for the
// sessions to catch up; A plays the audio at real pace while a preview decode runs, as a live meeting keeps talking
// through it, so the preview's cadence sees the decode's true cost, and skips ahead between decodes. Then, fed at real
// pace for 90 s, the time from each phrase's end to its final words coming out of the session. Goals: A and B at most
// 0.5x real time; D within 1.1x of C; that delay's median at most 2 s. Arguments pick rows (A, B, C or D, pace);
// the rest are neither run nor printed.
#include "meetings/lane/SampleBuffer.h"
#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/PocketsphinxStreamDecoder.h"
#include "speech/Transcriber.h"
#include "testing/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace tollvane;

namespace {

constexpr size_t kTick = 1600;

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RecorderRun {
    double wall = 0;
    double cpu = 0; // the process's processor time over the run, all threads
    double decodeSeconds = 0; // chunk and preview decodes
    double previewDecodeSeconds = 0;
    int previewDecodes = 0;
    int previewResults = 0; // streaming results applied
    bool fellBack = false;
};

// One call-mode meeting over both tapes; `streaming` picks the lane.
RecorderRun runRecorder(Transcriber& transcriber, const std::vector<float>& mic, const std::vector<float>& system,
    bool streaming, const QTemporaryDir& dir)
{
    RecorderRun run;
    SampleBuffer micBuffer;
    SampleBuffer systemBuffer;
    bench::TwoLanePlayer player(mic, system, micBuffer, systemBuffer);
    std::mutex mutex;
    std::vector<SpeechPreviewSession*> sessions;
    std::atomic<bool> sessionsGone {false};

    MeetingRecorder::Options options = bench::recorderOptions(dir, player.clock());
    options.log = [&](const QString& line) {
        std::lock_guard lock(mutex);
        if (line.startsWith(QLatin1String("speech-preview: analyzer lane failed"))) {
            run.fellBack = true;
            sessionsGone = true;
        }
        if (line.startsWith(QLatin1String("speech-preview: partial epoch="))
            && !line.endsWith(QLatin1String("dropped")))
            ++run.previewResults;
    };
    options.decode = [&](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
        const bool preview = label.startsWith(QLatin1String("preview"));
        QElapsedTimer t;
        t.start();
        auto out = transcriber.transcribeSegments(window, path, hardCut, label, preview);
        std::lock_guard lock(mutex);
        run.decodeSeconds += seconds(t);
        run.previewDecodeSeconds += preview ? seconds(t) : 0;
        run.previewDecodes += preview ? 1 : 0;
        return out;
    };
    options.system = {[] { return std::optional<QString>(); }, [] {}, &systemBuffer};
    options.speechPreview = [&](std::function<void(const QString&)> log) {
        const auto factory = MeetingSpeechPreviewLane::pocketsphinxFactory({});
        return std::make_unique<MeetingSpeechPreviewLane>(
            [&, factory](const QString& locale, const QStringList& terms) {
                auto session = factory(locale, terms);
                std::lock_guard lock(mutex);
                sessions.push_back(session.get());
                return session;
            },
            [streaming] { return streaming ? MeetingSpeechPreviewLane::pocketsphinxLocales() : QStringList(); }, log,
            [] { return std::optional<QString>(); });
    };
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &micBuffer}, std::move(options));
    // A: the recorder times its decodes on the clock it is given, so the clock must follow the wall while one runs.
    player.realPace = [&] { return recorder.previewDecodeInFlight(); };
    player.pace = [&] {
        // B: the sessions keep within a second of the audio.
        for (;;) {
            double behind = 0;
            {
                std::lock_guard lock(mutex);
                if (sessionsGone)
                    break;
                for (SpeechPreviewSession* session : sessions)
                    behind = std::max(behind, session->backlogSeconds());
            }
            if (behind <= 1.0)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    player.waitForEnd();
    sessionsGone = true;
    recorder.stop();
    run.wall = seconds(wall);
    run.cpu = cpuSeconds() - cpuBefore;
    return run;
}

// What a session does, without the session: the decoder fed block by block, hypotheses read, utterances restarted.
void bareStream(const std::vector<float>& lane)
{
    auto loaded = PocketsphinxStreamDecoder::load(QStringLiteral("en-us"));
    if (!loaded)
        return;
    auto decoder = std::move(loaded).value();
    decoder->startUtterance();
    QString last;
    for (size_t at = 0; at < lane.size(); at += kTick) {
        const size_t n = std::min(kTick, lane.size() - at);
        decoder->process(SpeechPreviewSamples::toInt16(std::span<const float>(lane.data() + at, n)));
        if (decoder->utteranceEnded()) {
            decoder->endUtterance();
            decoder->startUtterance();
            last.clear();
            continue;
        }
        const QString hypothesis = decoder->hypothesis();
        if (hypothesis != last)
            last = hypothesis;
    }
    decoder->endUtterance();
}

void sessionStream(const std::vector<float>& lane)
{
    SpeechPreviewSession session(
        std::move(PocketsphinxStreamDecoder::load(QStringLiteral("en-us"))).value(), [](const QString&) {});
    for (size_t at = 0; at < lane.size(); at += kTick) {
        while (session.backlogSeconds() > 1.0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const size_t n = std::min(kTick, lane.size() - at);
        session.append(std::vector<float>(lane.begin() + qsizetype(at), lane.begin() + qsizetype(at + n)), 0);
        session.takeResults();
    }
    session.finish();
    session.takeResults();
}

// The sample index where each phrase ends: where the tape's second of exact silence begins.
std::vector<size_t> phraseEnds(const std::vector<float>& tape, size_t limit)
{
    std::vector<size_t> ends;
    size_t zeros = 0;
    for (size_t i = 0; i < std::min(limit, tape.size()); ++i) {
        zeros = tape[i] == 0.0f ? zeros + 1 : 0;
        if (zeros == 16000)
            ends.push_back(i + 1 - 16000);
    }
    return ends;
}

// Fed at real pace into a session, its results taken every 0.1 s as the recorder's lane takes them: for each phrase,
// how long after its end its final text was there to show.
std::vector<double> realPaceDelays(const std::vector<float>& tape, double feedSeconds)
{
    SpeechPreviewSession session(
        std::move(PocketsphinxStreamDecoder::load(QStringLiteral("en-us"))).value(), [](const QString&) {});
    const size_t total = std::min(tape.size(), size_t(feedSeconds * 16000));
    std::vector<double> finals; // seconds since the feed began
    const auto start = std::chrono::steady_clock::now();
    const auto take = [&] {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const PreviewResult& result : session.takeResults()) {
            if (result.isFinal)
                finals.push_back(now);
        }
    };
    for (size_t at = 0; at < total; at += kTick) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(qint64(at / 16)));
        session.append(
            std::vector<float>(tape.begin() + qsizetype(at), tape.begin() + qsizetype(std::min(total, at + kTick))), 0);
        take();
    }
    // The last phrase's pause: two more seconds of silence.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(qint64(total / 16 + (i + 1) * 100)));
        session.append(std::vector<float>(kTick, 0.0f), 0);
        take();
    }
    session.finish();
    std::vector<double> delays;
    for (const size_t end : phraseEnds(tape, total)) {
        const double e = double(end) / 16000;
        const auto first = std::find_if(finals.begin(), finals.end(), [e](double at) { return at >= e; });
        if (first != finals.end())
            delays.push_back(*first - e);
    }
    return delays;
}

} // namespace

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
    const std::vector<float>& mic = *recorded;
    const std::vector<float> system = bench::farSide(mic);
    const double audioSeconds = double(mic.size()) / 16000.0;
    if (!PocketsphinxStreamDecoder::load(QStringLiteral("en-us"))) {
        std::fprintf(stderr, "the packaged pocketsphinx model en-us is missing\n");
        return 1;
    }

    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    Transcriber& transcriber = *loaded;

    // Rows named on the command line ("A B"), else all.
    const QStringList named = app.arguments().mid(1);
    const auto wanted = [&](const char* row) { return named.isEmpty() || named.contains(QLatin1String(row)); };
    const RecorderRun decoder = wanted("A") ? runRecorder(transcriber, mic, system, false, dir) : RecorderRun();
    const RecorderRun streaming = wanted("B") ? runRecorder(transcriber, mic, system, true, dir) : RecorderRun();
    const bool sessionRows = wanted("C") || wanted("D");
    const double bare = sessionRows ? bench::bothLanesInParallel(mic, system, bareStream) : 0;
    const double sessions = sessionRows ? bench::bothLanesInParallel(mic, system, sessionStream) : 0;
    const std::vector<double> delays = wanted("pace") ? realPaceDelays(mic, 90) : std::vector<double>();
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("meeting preview bench: %.0f s of audio on two lanes, %s\n", audioSeconds,
        pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
    if (wanted("A"))
        std::printf(
            "  A recorder, decoder preview:    %.2f s (%.3fx audio; goal <= 0.5x: %s), %d preview decodes taking "
            "%.2f s, decoding %.2f s in all, processor %.2f s\n",
            decoder.wall, decoder.wall / audioSeconds, verdict(decoder.wall / audioSeconds <= 0.5),
            decoder.previewDecodes, decoder.previewDecodeSeconds, decoder.decodeSeconds, decoder.cpu);
    if (wanted("B"))
        std::printf("  B recorder, streaming lane:     %.2f s (%.3fx audio; goal <= 0.5x: %s), %d preview results, "
                    "chunk decoding %.2f s%s\n",
            streaming.wall, streaming.wall / audioSeconds, verdict(streaming.wall / audioSeconds <= 0.5),
            streaming.previewResults, streaming.decodeSeconds, streaming.fellBack ? ", FELL BACK to the decoder" : "");
    if (wanted("B"))
        std::printf("    processor %.2f s\n", streaming.cpu);
    if (sessionRows)
        std::printf(
            "  C pocketsphinx streaming alone: %.2f s (%.3fx audio), both lanes at once\n", bare, bare / audioSeconds);
    if (sessionRows)
        std::printf("  D sessions alone:               %.2f s; sessions / bare streaming %.3fx (goal <= 1.1x: %s)\n",
            sessions, sessions / bare, verdict(sessions / bare <= 1.1));
    if (wanted("pace"))
        std::printf("  real pace, 90 s: %zu phrases, phrase end to its final preview words median %.2f s (goal <= 2 s: "
                    "%s), worst %.2f s\n",
            delays.size(), median, verdict(median <= 2.0), sorted.empty() ? 0.0 : sorted.back());
    return 0;
}
