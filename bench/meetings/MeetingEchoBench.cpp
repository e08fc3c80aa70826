// A call on loudspeakers, ten minutes long: two flite voices take turns, the far one (the system lane) leaking into
// the microphone 120 ms late at 40 % of its level, the near one spoken into the microphone alone. Measured in one
// run, all pinned to two cores and decoded by the packaged recognizer:
// - the reference: speexdsp's canceller alone, told the true lag, over the whole microphone lane;
// - our canceller, finding the lag itself, chunk by chunk as the recorder drains;
// - the whole pipeline: the recorder in call mode decoding both lanes, cancelling and suppressing the echo.
// Leak is the share of the far voice's words found in the microphone lane's transcript during its turns; loss the
// share of the near voice's words missing from it during theirs. Goals: our canceller's leak within 1.1x the
// reference's; the pipeline's leak at most 0.02 and its loss at most the reference's plus 0.02; the pipeline at most
// half the audio's length. Usage: bench_meetings_echo [minutes, default 10]
#include "meetings/echo/MeetingAecEngine.h"
#include "meetings/echo/SpeexEchoCanceller.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "meetings/recorder/tests/RecorderTape.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>

using namespace tollvane;

namespace {

constexpr int kRate = 16000;
constexpr int kEchoLag = 1920; // 120 ms
constexpr float kEchoLevel = 0.4f;
constexpr size_t kChunk = size_t(20 * kRate); // our canceller and the reference's decode, chunk by chunk
constexpr size_t kGap = size_t(kRate * 6 / 10);

struct Turn {
    bool far = false;
    double start = 0;
    double end = 0;
    QString text;
};

struct Fixture {
    std::vector<float> mic;
    std::vector<float> system;
    std::vector<Turn> turns;
};

struct Words {
    QString text;
    double start = 0;
    double end = 0;
};

std::optional<std::vector<float>> spoken(
    const QTemporaryDir& dir, const QString& text, const QString& voice, int n, QString* why)
{
    const QString wav = dir.filePath(QStringLiteral("%1-%2.wav").arg(voice).arg(n));
    if (!test::speak(text, voice, wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    return std::move(samples.value());
}

// The far voice ("slt") and the near one ("awb") in turns, each saying the sentence set in its own order.
std::optional<Fixture> makeFixture(const QTemporaryDir& dir, double seconds, QString* why)
{
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    if (sentences.size() < 2)
        return std::nullopt;
    std::vector<std::vector<float>> far, near;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        auto f = spoken(dir, sentences[i].text, QStringLiteral("slt"), int(i), why);
        auto n = spoken(dir, sentences[i].text, QStringLiteral("awb"), int(i), why);
        if (!f || !n)
            return std::nullopt;
        far.push_back(std::move(*f));
        near.push_back(std::move(*n));
    }
    Fixture fx;
    std::vector<float> nearLane;
    const size_t total = size_t(seconds * kRate);
    const qsizetype count = sentences.size();
    for (size_t k = 0; fx.system.size() < total; ++k) {
        const bool isFar = k % 2 == 0;
        const qsizetype index = isFar ? qsizetype(k / 2) % count : (qsizetype(k / 2) + count / 2) % count;
        const std::vector<float>& voice = isFar ? far[size_t(index)] : near[size_t(index)];
        const double start = double(fx.system.size()) / kRate;
        std::vector<float>& speaking = isFar ? fx.system : nearLane;
        std::vector<float>& quiet = isFar ? nearLane : fx.system;
        speaking.insert(speaking.end(), voice.begin(), voice.end());
        quiet.insert(quiet.end(), voice.size(), 0.0f);
        fx.system.insert(fx.system.end(), kGap, 0.0f);
        nearLane.insert(nearLane.end(), kGap, 0.0f);
        fx.turns.push_back({isFar, start, start + double(voice.size()) / kRate, sentences[index].text});
    }
    // The microphone hears the near voice and the loudspeakers, late and softer.
    fx.mic = nearLane;
    for (size_t i = size_t(kEchoLag); i < fx.mic.size(); ++i)
        fx.mic[i] = std::clamp(fx.mic[i] + kEchoLevel * fx.system[i - size_t(kEchoLag)], -1.0f, 1.0f);
    return fx;
}

// speexdsp with the echo state our engine uses, told the true lag, over the whole lane.
std::vector<float> referenceCancel(const Fixture& fx)
{
    const size_t frame = size_t(MeetingAecEngine::frame);
    SpeexEchoCanceller canceller(int(frame), MeetingAecEngine::filterLength, kRate, false, -25, -12);
    std::vector<float> aligned(fx.mic.size(), 0.0f);
    for (size_t i = size_t(kEchoLag); i < aligned.size(); ++i)
        aligned[i] = fx.system[i - size_t(kEchoLag)];
    std::vector<float> out = fx.mic;
    for (size_t at = 0; at + frame <= fx.mic.size(); at += frame)
        canceller.cancel(std::span(fx.mic).subspan(at, frame), std::span(aligned).subspan(at, frame),
            std::span(out).subspan(at, frame));
    return out;
}

std::vector<float> ourCancel(const Fixture& fx)
{
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    std::vector<float> out;
    for (size_t at = 0; at < fx.mic.size(); at += kChunk) {
        const size_t n = std::min(kChunk, fx.mic.size() - at);
        const std::vector<float> mic(fx.mic.begin() + long(at), fx.mic.begin() + long(at + n));
        const std::vector<float> system(fx.system.begin() + long(at), fx.system.begin() + long(at + n));
        const auto outcome = engine.clean(mic, system);
        out.insert(out.end(), outcome.cleaned.begin(), outcome.cleaned.end());
    }
    return out;
}

std::vector<Words> decodeLane(Transcriber& transcriber, const std::vector<float>& lane)
{
    std::vector<Words> out;
    for (size_t at = 0; at < lane.size(); at += kChunk) {
        const size_t n = std::min(kChunk, lane.size() - at);
        const std::vector<float> window(lane.begin() + long(at), lane.begin() + long(at + n));
        const double offset = double(at) / kRate;
        for (const DecodedSegment& s :
            transcriber.transcribeSegments(window, MeetingAudioPath::microphone, true, QStringLiteral("bench")))
            out.push_back({s.text, offset + s.start, offset + s.end});
    }
    return out;
}

struct Score {
    double leak = 0;
    double loss = 0;
};

// Bags of words per turn: a hypothesis segment belongs to the turn its middle falls in.
Score score(const Fixture& fx, const std::vector<Words>& mic)
{
    QHash<size_t, QStringList> heard;
    for (const Words& w : mic) {
        const double middle = (w.start + w.end) / 2;
        for (size_t t = 0; t < fx.turns.size(); ++t)
            if (middle >= fx.turns[t].start - 0.3 && middle <= fx.turns[t].end + 0.3) {
                heard[t] += test::normalizedWords(w.text);
                break;
            }
    }
    double farWords = 0, leaked = 0, nearWords = 0, kept = 0;
    for (size_t t = 0; t < fx.turns.size(); ++t) {
        QHash<QString, int> bag;
        for (const QString& word : heard.value(t))
            bag[word] += 1;
        int matched = 0;
        const QStringList reference = test::normalizedWords(fx.turns[t].text);
        for (const QString& word : reference)
            if (bag.value(word) > 0) {
                bag[word] -= 1;
                ++matched;
            }
        if (fx.turns[t].far) {
            farWords += double(reference.size());
            leaked += matched;
        } else {
            nearWords += double(reference.size());
            kept += matched;
        }
    }
    return {farWords > 0 ? leaked / farWords : 0, nearWords > 0 ? 1.0 - kept / nearWords : 0};
}

// The recorder in call mode over both tapes on a virtual clock; its microphone segments after echo suppression and
// the run's wall time.
std::pair<std::vector<Words>, double> pipeline(const Fixture& fx, Transcriber& transcriber, const QTemporaryDir& dir)
{
    SampleBuffer micBuffer;
    SampleBuffer systemBuffer;
    test::RecorderTape player(fx.mic, micBuffer);
    MeetingRecorder::Clock c = player.clock();
    size_t systemPlayed = 0;
    const auto sleep = c.sleep;
    c.sleep = [&, sleep](double s) {
        const size_t n = std::min<size_t>(1600, fx.system.size() - std::min(systemPlayed, fx.system.size()));
        systemBuffer.append(std::span<const float>(fx.system.data() + systemPlayed, n));
        systemPlayed += n;
        sleep(s);
    };
    MeetingRecorder::Options options = bench::recorderOptions(dir, c);
    options.system.start = [] { return std::optional<QString>(); };
    options.system.stop = [] {};
    options.system.buffer = &systemBuffer;
    // The live preview has a bench of its own: here the two lanes' drains and the echo handling alone.
    options.speechPreview = [](std::function<void(const QString&)> log) {
        return std::make_unique<MeetingSpeechPreviewLane>(
            [](const QString&, const QStringList&) { return std::unique_ptr<SpeechPreviewSession>(); },
            [] { return QStringList(); }, std::move(log), [] { return std::optional<QString>(); });
    };
    options.decode
        = [&transcriber](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
              return label.startsWith(QLatin1String("preview"))
                  ? QList<DecodedSegment>()
                  : transcriber.transcribeSegments(window, path, hardCut, label);
          };
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &micBuffer}, std::move(options));
    MeetingAecEngine::shared().reset();
    MeetingAecEngine::shared().setLog([](const QString&) {});
    QElapsedTimer wall;
    wall.start();
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    player.waitForEnd();
    recorder.stop();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::vector<Words> mic;
    for (const TranscriptSegment& s : recorder.segments())
        if (s.source == AudioSource::mic)
            mic.push_back({s.text, s.start, s.end});
    return {mic, seconds};
}

// Other programs share the machine: the figures are read beside the load they ran under.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QStringList fields = QString::fromLatin1(file.readLine()).split(QLatin1Char(' '));
    return fields.size() >= 3 ? fields.mid(0, 3).join(QStringLiteral(" ")) : QStringLiteral("unknown");
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const bool pinned = bench::pinToTwoCores();
    const QString loadStart = loadAverage();
    QTemporaryDir dir;
    QString why;
    const std::optional<Fixture> made = makeFixture(dir, minutes * 60, &why);
    if (!made) {
        std::fprintf(stderr, "cannot make the fixture: %s\n", qPrintable(why));
        return 1;
    }
    const Fixture& fx = *made;
    const double audioSeconds = double(fx.mic.size()) / kRate;

    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    Transcriber& transcriber = *loaded;

    const Score untouched = score(fx, decodeLane(transcriber, fx.mic));
    const Score reference = score(fx, decodeLane(transcriber, referenceCancel(fx)));
    const Score ours = score(fx, decodeLane(transcriber, ourCancel(fx)));
    const auto [pipelineMic, pipelineSeconds] = pipeline(fx, transcriber, dir);
    const Score whole = score(fx, pipelineMic);

    std::printf("meeting echo bench: %.0f s of audio, %zu turns, echo %d ms late at %.0f %%, %s\n", audioSeconds,
        fx.turns.size(), kEchoLag * 1000 / kRate, double(kEchoLevel) * 100,
        pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
    std::printf(
        "  machine load (1, 5, 15 min) at start: %s, at end: %s\n", qPrintable(loadStart), qPrintable(loadAverage()));
    std::printf("  microphone untouched:             leak %.3f  loss %.3f\n", untouched.leak, untouched.loss);
    std::printf("  speexdsp alone, true lag (ref.):  leak %.3f  loss %.3f\n", reference.leak, reference.loss);
    std::printf(
        "  our canceller, own lag:           leak %.3f  loss %.3f  (leak goal <= 1.1x ref. = %.3f: %s; loss goal "
        "<= %.3f: %s)\n",
        ours.leak, ours.loss, reference.leak * 1.1, verdict(ours.leak <= reference.leak * 1.1 + 1e-9),
        reference.loss + 0.02, verdict(ours.loss <= reference.loss + 0.02));
    std::printf("  whole pipeline with suppression:  leak %.3f  loss %.3f  (leak goal <= 0.02: %s; loss goal <= "
                "%.3f: %s)\n",
        whole.leak, whole.loss, verdict(whole.leak <= 0.02), reference.loss + 0.02,
        verdict(whole.loss <= reference.loss + 0.02));
    std::printf("  pipeline, both lanes and echo (no live preview): %.2f s (%.3fx audio; goal <= 0.5x: %s)\n",
        pipelineSeconds, pipelineSeconds / audioSeconds, verdict(pipelineSeconds / audioSeconds <= 0.5));
    return 0;
}
