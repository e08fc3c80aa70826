// The yardstick for speech engines: word error rate and real-time factor of every recognizer backend present
// over the sentence set in testing/data/speech-sentences.tsv, spoken by flite, both straight from the file and
// through the real capture path (a private PulseAudio server, libpulse, the resampler); then the capture
// path's CPU cost per second of audio, live and in process.
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/audio/StreamResampler.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "testing/PrivatePulseAudio.h"
#include "platform/audio/tests/SpeechCapture.h"
#include "testing/SpeechFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

using namespace tollvane;

namespace {

struct Backend {
    std::unique_ptr<SpeechRecognizer> recognizer;
    QString model;
};

// Every backend this build has; later engines add a line here.
std::vector<Backend> backends()
{
    std::vector<Backend> list;
    list.push_back({std::make_unique<PocketsphinxRecognizer>(), QStringLiteral("en-us")});
    return list;
}

struct Row {
    QString backend, model, path;
    int sentences = 0;
    double wer = 0; // over all words of the set
    double worst = 0; // of one sentence
    double audio = 0; // seconds
    double decode = 0; // seconds
};

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromUtf8(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

void decodeInto(
    Row& row, RecognizerPipeline& pipeline, const std::vector<float>& samples, const QString& reference, int words)
{
    QElapsedTimer t;
    t.start();
    auto results = pipeline.transcribe(samples, {});
    row.decode += double(t.nsecsElapsed()) / 1e9;
    row.audio += double(samples.size()) / 16000.0;
    QString text;
    if (results) {
        for (const auto& r : results.value())
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + r.text;
    }
    const double wer = test::wordErrorRate(reference, text);
    row.wer += wer * words; // weighted by words; divided at the end
    row.worst = std::max(row.worst, wer);
    ++row.sentences;
    if (wer > 0)
        std::printf("  %-14s %-8s WER %5.1f%%  \"%s\" -> \"%s\"\n", qPrintable(row.path), qPrintable(row.model),
            100 * wer, qPrintable(reference), qPrintable(text));
}

// The in-process share of the capture path: 48 kHz device buffers of 10 ms through the resampler into the
// sample store, per second of audio.
void BM_CapturePathPerAudioSecond(benchmark::State& state)
{
    std::vector<float> second(48000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = float(0.3 * std::sin(2 * 3.14159265 * 440.0 * double(i) / 48000.0));
    for (auto _ : state) {
        MemoryMicrophoneCapture capture;
        StreamResampler resampler(48000);
        std::vector<float> converted;
        for (size_t at = 0; at < second.size(); at += 480) {
            resampler.process({second.data() + at, 480}, converted);
            while (converted.size() >= size_t(MicrophoneCapture::kBufferSamples)) {
                capture.processBuffer({converted.data(), size_t(MicrophoneCapture::kBufferSamples)});
                converted.erase(converted.begin(), converted.begin() + MicrophoneCapture::kBufferSamples);
            }
        }
        benchmark::DoNotOptimize(capture.sampleCount());
    }
    state.SetLabel("one second of 48 kHz audio");
}
BENCHMARK(BM_CapturePathPerAudioSecond)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const QList<test::SpeechSentence> sentences = test::speechSentences(&error);
    if (sentences.isEmpty()) {
        std::fprintf(stderr, "no sentences: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    // Speak every sentence once; both paths decode the same files.
    QStringList wavs;
    QList<int> wordCounts;
    int totalWords = 0;
    for (int i = 0; i < sentences.size(); ++i) {
        const QString wav = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        if (!test::speak(sentences[i].text, sentences[i].voice, wav, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        wavs.append(wav);
        wordCounts.append(int(test::normalizedWords(sentences[i].text).size()));
        totalWords += wordCounts.last();
    }

    test::PrivatePulseAudio server;
    QString whyNoServer;
    const bool live = server.start(&whyNoServer);
    double captureCpu = 0, capturedAudio = 0;
    std::vector<std::vector<float>> captured(size_t(sentences.size()));
    if (live) {
        for (int i = 0; i < sentences.size(); ++i) {
            auto r = test::recordPlayback(server, wavs[i], 200, 400);
            if (!r) {
                std::fprintf(stderr, "capture: %s\n", qPrintable(r.error()));
                continue;
            }
            captureCpu += r.value().cpuSeconds;
            capturedAudio += r.value().audioSeconds;
            captured[size_t(i)] = r.value().samples;
        }
    }

    std::vector<Row> rows;
    for (Backend& b : backends()) {
        auto loaded = b.recognizer->load({b.model, {}, {}, {}});
        if (!loaded) {
            std::printf(
                "%s: %s (skipped)\n", qPrintable(b.recognizer->backendName()), qPrintable(loaded.error().message));
            continue;
        }
        RecognizerPipeline& pipeline = *loaded.value();
        Row file {b.recognizer->backendName(), b.model, QStringLiteral("file")};
        Row capture {b.recognizer->backendName(), b.model, QStringLiteral("capture")};
        for (int i = 0; i < sentences.size(); ++i) {
            auto samples = AudioFileFeed::readWav(wavs[i]);
            if (samples)
                decodeInto(file, pipeline, samples.value(), sentences[i].text, wordCounts[i]);
            if (live && !captured[size_t(i)].empty())
                decodeInto(capture, pipeline, captured[size_t(i)], sentences[i].text, wordCounts[i]);
        }
        rows.push_back(file);
        if (live)
            rows.push_back(capture);
    }

    std::printf("\n%-13s %-7s %-8s %9s %8s %10s %8s %9s\n", "backend", "model", "path", "sentences", "WER", "worst WER",
        "audio s", "RTF");
    for (const Row& r : rows) {
        const int words = r.sentences == sentences.size() ? totalWords : 0;
        std::printf("%-13s %-7s %-8s %9d %7.1f%% %9.1f%% %8.1f %9.3f\n", qPrintable(r.backend), qPrintable(r.model),
            qPrintable(r.path), r.sentences, words ? 100 * r.wer / words : 0.0, 100 * r.worst, r.audio,
            r.audio > 0 ? r.decode / r.audio : 0.0);
    }
    if (live)
        std::printf("\ncapture path, live (libpulse thread + resampler + store): %.2f ms CPU per second of audio "
                    "(%.1f s captured)\n",
            capturedAudio > 0 ? 1000 * captureCpu / capturedAudio : 0.0, capturedAudio);
    else
        std::printf("\ncapture path, live: not measured (%s)\n", qPrintable(whyNoServer));
    std::printf("load average after: %s\n\n", qPrintable(loadAverage()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
