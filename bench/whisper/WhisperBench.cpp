// Our Whisper runner on random models shaped like base.en and small.en (written at run time by the
// package's generator, never stored): 30 s of audio through the log-mel front end, the encoder and a
// decode of a fixed number of tokens. In the same run: OpenBLAS's float32 product on the encoder's largest
// shape (the floor of the encoder) and the memory bandwidth of a plain read (the floor of a decode step).
// Prints the figures, their ratios to the floors, the real-time factor and where the time goes.
//
//   bench_whisper [--shape tiny|base|small|all] [--kind f16|q8_0|q5_0|q5_1|q4_0[,...]] [--threads N[,N...]]
//                 [--tokens N] [--runs N] [--memory]
// Each thread count in turn (1,6,8 by default; all is base and small), then the encoder and the whole
// transcription of 30 s at each beside the first count's figures. --memory takes the last count.
// With --memory last: only the peak memory of a whole 30 s transcription per shape, each in a process of
// its own, beside the file's size and the buffers a window needs (each listed, the caller's audio among
// them), then each phase's peak. The runner's peak is the process's peak resident less what the process
// held before it loaded the model (its code and libraries); both are printed.
#include "packages/ArrayKit/Threads.h"
#include "packages/WhisperRunner/WhisperRunner.h"

#include <algorithm>
#include <atomic>
#include <cblas.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace whisper;

namespace {

double seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(int runs, const std::function<void()>& body)
{
    double t = 1e30;
    for (int i = 0; i < runs; ++i)
        t = std::min(t, seconds(body));
    return t;
}

std::string load()
{
    char text[256] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    std::string s = text;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// GFLOP/s of OpenBLAS's sgemm on m x k times k x n.
double sgemmRate(int m, int k, int n, int runs)
{
    std::vector<float> a(std::size_t(m) * k), b(std::size_t(k) * n), c(std::size_t(m) * n);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = float(i % 13) * 0.01f;
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = float(i % 7) * 0.02f;
    const auto run = [&] {
        cblas_sgemm(
            CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a.data(), k, b.data(), n, 0.0f, c.data(), n);
    };
    run();
    return 2.0 * m * k * n / best(runs, run) / 1e9;
}

// GB/s of reading a buffer far larger than the caches, on `threads` threads.
double readBandwidth(int threads, int runs)
{
    const std::size_t count = std::size_t(256) << 20; // 1 GiB of floats
    std::vector<float> data(count, 1.0f);
    std::atomic<double> sink {0};
    const auto run = [&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const std::size_t begin = count / std::size_t(threads) * std::size_t(t);
                const std::size_t end = t + 1 == threads ? count : begin + count / std::size_t(threads);
                float s[8] = {};
                for (std::size_t i = begin; i + 8 <= end; i += 8)
                    for (int j = 0; j < 8; ++j)
                        s[j] += data[i + std::size_t(j)];
                double total = 0;
                for (float v : s)
                    total += v;
                sink.store(sink.load() + total);
            });
        for (auto& w : workers)
            w.join();
    };
    run();
    return double(count) * 4 / best(runs, run) / 1e9;
}

std::vector<float> speechLikeAudio(double secondsLong)
{
    const std::size_t n = std::size_t(secondsLong * sampleRate);
    std::vector<float> x(n);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        state = state * 1664525u + 1013904223u;
        x[i] = float(0.3 * (0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t)) * std::sin(2 * M_PI * 220 * t)
            + 0.02 * (double(state >> 8) / double(1u << 24) - 0.5));
    }
    return x;
}

// Floating-point work of one encoder pass: the two convolutions, then per layer the four attention
// projections, the two attention products and the two MLP products.
double encoderFlops(const HyperParameters& h)
{
    const double l = h.nAudioCtx, n = h.nAudioState, mels = h.nMels;
    const double convs = 2.0 * 2 * l * mels * n * 3 + 2.0 * l * n * n * 3;
    const double layer = 2.0 * l * n * n * 4 + 2.0 * 2 * l * l * n + 2.0 * 2 * l * n * 4 * n;
    return convs + layer * h.nAudioLayer;
}

// Shares of one profiled pass (timed separately from the best-of runs above, so its total differs a little).
void printProfile(const char* what, const NetworkProfile& p, double per)
{
    const double total = p.convolutions + p.norms + p.projections + p.attention + p.mlp + p.gelu + p.logits;
    const auto pct = [&](double v) { return 100.0 * v / std::max(total, 1e-12); };
    std::printf("  %s, where the time goes (%% of a profiled pass, ms per %s):\n", what, per == 1 ? "pass" : "token");
    std::printf("    convolutions %5.1f%% %8.2f | projections %5.1f%% %8.2f | attention %5.1f%% %8.2f\n",
        pct(p.convolutions), 1e3 * p.convolutions / per, pct(p.projections), 1e3 * p.projections / per,
        pct(p.attention), 1e3 * p.attention / per);
    std::printf("    mlp %5.1f%% %8.2f | gelu %5.1f%% %8.2f | norms %5.1f%% %8.2f | logits %5.1f%% %8.2f\n", pct(p.mlp),
        1e3 * p.mlp / per, pct(p.gelu), 1e3 * p.gelu / per, pct(p.norms), 1e3 * p.norms / per, pct(p.logits),
        1e3 * p.logits / per);
}

// The figures of one thread count, kept to be set beside the first's.
struct ShapeFigures {
    int threads = 0;
    double encoder = 0, transcription = 0;
};

// The shape's encoder GFLOP/s floor: OpenBLAS's sgemm on its MLP's shape, on the threads set.
double shapeFloor(const HyperParameters& h, int runs)
{
    return sgemmRate(h.nAudioCtx, h.nAudioState, 4 * h.nAudioState, runs);
}

std::vector<ShapeFigures> benchShape(const std::string& shape, const std::string& kind, int tokens, int runs,
    const std::vector<int>& threadCounts, const std::filesystem::path& folder)
{
    const auto path = folder / ("random-" + shape + "-" + kind + ".bin");
    const std::string command = std::string("/usr/bin/python3 ") + TOLLVANE_SOURCE_DIR
        + "/packages/WhisperRunner/tests/whisper_reference.py model " + path.string() + " --shape " + shape + " --kind "
        + kind;
    std::printf("\n== %s.en-shaped random model (%s), generating...\n", shape.c_str(), kind.c_str());
    std::fflush(stdout);
    const double generate = seconds([&] {
        if (std::system(command.c_str()) != 0)
            std::exit(1);
    });
    std::unique_ptr<WhisperRunner> runner;
    const double loadTime = seconds([&] { runner = WhisperRunner::load(path.string()); });
    const HyperParameters& h = runner->network().hparams();
    std::printf("  generated in %.1f s, %.0f MB, loaded in %.3f s; width %d, %d+%d layers, vocabulary %d\n", generate,
        double(std::filesystem::file_size(path)) / 1e6, loadTime, h.nAudioState, h.nAudioLayer, h.nTextLayer, h.nVocab);

    const std::vector<float> audio = speechLikeAudio(30.0);
    std::vector<ShapeFigures> figures;
    for (const int threads : threadCounts) {
        arraykit::setThreadCount(threads);
        const double floorGflops = shapeFloor(h, runs);
        const double bandwidthGBs = readBandwidth(threads, runs);
        std::printf("\n  %d thread%s: floors: OpenBLAS sgemm %dx%dx%d %.1f GFLOP/s; read %.1f GB/s; load %s\n", threads,
            threads == 1 ? "" : "s", h.nAudioCtx, h.nAudioState, 4 * h.nAudioState, floorGflops, bandwidthGBs,
            load().c_str());
        LogMel mel;
        const double melTime = best(runs, [&] { mel = runner->logMel(audio.data(), audio.size()); });
        const std::vector<float> window = mel.window(0);

        std::vector<float> encoded = runner->network().encode(window); // warm
        const double encTime = best(runs, [&] { encoded = runner->network().encode(window); });
        NetworkProfile encProfile;
        runner->network().encode(window, &encProfile);
        const double flops = encoderFlops(h);
        const double encFloor = flops / (floorGflops * 1e9);

        // A decode of `tokens` steps after the start of transcript, fed ordinary text tokens.
        const WhisperVocabulary& v = runner->vocabulary();
        double crossTime = 0, prefillTime = 0, stepTime = 1e30;
        NetworkProfile stepProfile;
        std::vector<float> logits;
        for (int r = 0; r < runs; ++r) {
            DecoderCache cache;
            crossTime = seconds([&] { cache = runner->network().newCache(encoded); });
            const int start[] = {v.sot()};
            prefillTime = seconds([&] { runner->network().feed(cache, start, 1, {0}, logits); });
            NetworkProfile profile;
            const double t = seconds([&] {
                for (int i = 0; i < tokens; ++i) {
                    const int token = 200 + (i * 37) % 5000;
                    runner->network().feed(cache, &token, 1, {0}, logits, r == 0 ? &profile : nullptr);
                }
            });
            if (r == 0)
                stepProfile = profile;
            stepTime = std::min(stepTime, t / tokens);
        }
        // What a step reads: the decoder's weights, the cross-attention keys and values of every layer
        // (float32), and on average half the self-attention cache.
        const double crossBytes = 2.0 * h.nTextLayer * h.nAudioCtx * h.nTextState * 4;
        const double selfBytes = 2.0 * h.nTextLayer * (tokens / 2.0) * h.nTextState * 4;
        const double stepBytes = double(runner->network().decodeStepWeightBytes()) + crossBytes + selfBytes;
        const double stepFloor = stepBytes / (bandwidthGBs * 1e9);
        const double total = melTime + encTime + crossTime + prefillTime + tokens * stepTime;

        std::printf("  log-mel (30 s): %8.1f ms\n", 1e3 * melTime);
        std::printf("  encoder:        %8.1f ms  %.1f GFLOP -> %.1f GFLOP/s; floor %.1f ms at the sgemm rate: %.2fx "
                    "(goal 1.5x)\n",
            1e3 * encTime, flops / 1e9, flops / encTime / 1e9, 1e3 * encFloor, encTime / encFloor);
        std::printf(
            "  cross cache:    %8.1f ms once per window; prefill %.1f ms\n", 1e3 * crossTime, 1e3 * prefillTime);
        std::printf(
            "  decode step:    %8.2f ms/token  reads %.1f MB -> %.1f GB/s; floor %.2f ms at the read rate: %.2fx "
            "(goal 2x)\n",
            1e3 * stepTime, stepBytes / 1e6, stepBytes / stepTime / 1e9, 1e3 * stepFloor, stepTime / stepFloor);
        std::printf(
            "  30 s with %d tokens: %.2f s, real-time factor %.3f (goal for base: 0.1)\n", tokens, total, total / 30.0);
        // The whole transcription of the 30 s, as the application asks for it: one window, at most 100
        // tokens, no fallback to higher temperatures.
        RunnerOptions options;
        options.sampleLength = tokens;
        options.temperatureFallbackCount = 0;
        const double transcription = best(runs, [&] { runner->transcribe(audio.data(), audio.size(), options); });
        std::printf("  transcription of the 30 s (at most %d tokens): %.2f s, real-time factor %.3f\n", tokens,
            transcription, transcription / 30.0);
        printProfile("encoder", encProfile, 1);
        printProfile("decode step", stepProfile, tokens);
        figures.push_back({threads, encTime, transcription});
    }
    // Each thread count beside the first's (one thread by default): the speed-up the threads buy.
    std::printf("\n  %s.en-shaped (%s), beside %d thread%s:\n", shape.c_str(), kind.c_str(), figures.front().threads,
        figures.front().threads == 1 ? "" : "s");
    for (const ShapeFigures& f : figures)
        std::printf("    %2d thread%s: encoder %7.1f ms (%.2fx the speed), transcription of 30 s %6.2f s (%.2fx the"
                    " speed)\n",
            f.threads, f.threads == 1 ? " " : "s", 1e3 * f.encoder, figures.front().encoder / f.encoder,
            f.transcription, figures.front().transcription / f.transcription);
    std::filesystem::remove(path);
    return figures;
}

// A status line of /proc/self/status in bytes ("VmHWM", "RssFile", ...).
double statusBytes(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double value = 0;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, length) == 0 && line[length] == ':')
            value = std::atof(line + length + 1) * 1024;
    std::fclose(f);
    return value;
}

// The buffers the runner holds for a 30 s window, in bytes, named as the bench prints them. The audio's
// features live through the whole transcription; of the three phases (the convolutions, the encoder's
// layers, the decode) only the largest adds to the peak.
struct WindowBuffers {
    struct Buffer {
        const char* name;
        double bytes;
    };
    std::vector<Buffer> always, convolutions, layers, decode;

    static double sum(const std::vector<Buffer>& list)
    {
        double total = 0;
        for (const Buffer& b : list)
            total += b.bytes;
        return total;
    }
    double total() const { return sum(always) + std::max({sum(convolutions), sum(layers), sum(decode)}); }
};

WindowBuffers windowBuffers(const HyperParameters& h, double audioSeconds, int threads)
{
    const double ctx = h.nAudioCtx, n = h.nAudioState, frames = windowFrames, f = 4;
    const double window = f * h.nMels * frames;
    WindowBuffers b;
    // The caller's samples are the window's input: it holds them through the whole transcription.
    b.always = {{"the caller's audio", f * audioSeconds * sampleRate},
        {"the audio's features (and 30 s of silence)",
            f * h.nMels * (audioSeconds * sampleRate + windowSamples) / hopLength}};
    b.convolutions = {{"window", window}, {"first convolution's output", f * frames * n},
        {"gathered inputs (256 positions)", f * 256 * 3 * n}, {"stream", f * ctx * n}};
    b.layers = {{"window", window}, {"stream", f * ctx * n}, {"narrow (norm, merged heads, MLP output)", f * ctx * n},
        {"wide (q, k, v; MLP hidden)", f * 4 * ctx * n}, {"packed keys and values", f * 2 * ctx * n},
        {"attention's scores per thread", f * threads * 3 * 64 * ctx}};
    b.decode = {{"encoder output", f * ctx * n}, {"cross keys and values", f * 2 * h.nTextLayer * ctx * n},
        {"one projection's rows", f * ctx * n},
        {"self keys and values (448 tokens)", f * 2 * h.nTextLayer * h.nTextCtx * n},
        {"logits and their log-softmax", double(h.nVocab) * (3 * 4 + 8)}};
    return b;
}

void printBuffers(const char* phase, const std::vector<WindowBuffers::Buffer>& list)
{
    std::printf("    %-13s %6.1f MB:", phase, WindowBuffers::sum(list) / 1e6);
    for (std::size_t i = 0; i < list.size(); ++i)
        std::printf("%s %s %.1f", i ? "," : "", list[i].name, list[i].bytes / 1e6);
    std::printf("\n");
}

// Resets the peak that /proc reports to what is resident now.
void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Peak memory of a whole transcription of 30 s, in a child process of its own (its peak is its own), beside
// the file's size and the window's buffers; then, with the whole file resident, the peak of each phase.
void benchMemory(const std::string& shape, const std::string& kind, int threads, const std::filesystem::path& folder)
{
    const auto path = folder / ("random-" + shape + "-" + kind + ".bin");
    const std::string command = std::string("/usr/bin/python3 ") + TOLLVANE_SOURCE_DIR
        + "/packages/WhisperRunner/tests/whisper_reference.py model " + path.string() + " --shape " + shape + " --kind "
        + kind;
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // What the process holds before the model: the program's code and libraries, not the runner's.
        const double before = statusBytes("VmRSS");
        const double codePages = statusBytes("RssFile"), ownBefore = statusBytes("RssAnon");
        const auto runner = WhisperRunner::load(path.string());
        const double runnerState = statusBytes("RssAnon") - ownBefore;
        const std::vector<float> audio = speechLikeAudio(30.0);
        RunnerOptions options;
        options.sampleLength = 100;
        options.temperatureFallbackCount = 0;
        const double t = seconds([&] { runner->transcribe(audio.data(), audio.size(), options); });
        const double file = double(std::filesystem::file_size(path));
        const WindowBuffers buffers = windowBuffers(runner->network().hparams(), 30.0, threads);
        const double peak = statusBytes("VmHWM"), mapped = statusBytes("RssFile");
        const double goal = file + buffers.total();
        std::printf("%s.en-shaped (%s), 30 s in %.2f s: the runner's peak %.1f MB (the process's peak resident %.1f MB"
                    " less the %.1f MB it held before loading the model); file %.1f MB + a window's buffers %.1f MB ="
                    " %.1f MB: %.3fx (goal <= 1); the process's whole peak %.3fx (load %s)\n",
            shape.c_str(), kind.c_str(), t, (peak - before) / 1e6, peak / 1e6, before / 1e6, file / 1e6,
            buffers.total() / 1e6, goal / 1e6, (peak - before) / goal, peak / goal, load().c_str());
        // Every page of the file is read by then: the rest of the file-backed pages are the program's and
        // its libraries' code.
        std::printf("  besides: the code's pages %.1f MB, the runner's own state (vocabulary, norms, biases)"
                    " %.1f MB; file-backed pages at the end %.1f MB\n",
            std::max(codePages, mapped - file) / 1e6, runnerState / 1e6, mapped / 1e6);
        std::printf("  the buffers (MB):\n");
        printBuffers("always", buffers.always);
        printBuffers("convolutions", buffers.convolutions);
        printBuffers("layers", buffers.layers);
        printBuffers("decode", buffers.decode);

        // Each phase again with the file resident: what it adds to what stays between windows.
        resetPeak();
        const double between = statusBytes("VmRSS");
        const std::vector<float> encoded
            = runner->network().encode(runner->logMel(audio.data(), audio.size()).window(0));
        const double encodePeak = statusBytes("VmHWM");
        resetPeak();
        {
            DecoderCache cache = runner->network().newCache(encoded);
            std::vector<float> logits;
            const int start[] = {runner->vocabulary().sot()};
            runner->network().feed(cache, start, 1, {0}, logits);
            for (int i = 0; i < 100; ++i) {
                const int token = 200 + (i * 37) % 5000;
                runner->network().feed(cache, &token, 1, {0}, logits);
            }
        }
        const double decodePeak = statusBytes("VmHWM");
        std::printf("  with the file resident: %.1f MB between windows; the encoder's peak +%.1f MB, the decode's"
                    " +%.1f MB (100 tokens)\n",
            between / 1e6, (encodePeak - between) / 1e6, (decodePeak - between) / 1e6);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    std::string shape = "all", kind = "f16", threadList = "1,6,8";
    int tokens = 100, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--shape")
            shape = value;
        else if (key == "--kind")
            kind = value;
        else if (key == "--threads")
            threadList = value;
        else if (key == "--tokens")
            tokens = std::atoi(value.c_str());
        else if (key == "--runs")
            runs = std::atoi(value.c_str());
    }
    std::vector<int> threadCounts;
    for (const char* at = threadList.c_str(); *at;) {
        char* end = nullptr;
        threadCounts.push_back(std::max(1, int(std::strtol(at, &end, 10))));
        at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
    const int threads = threadCounts.back();
    if (argc > 1 && std::string(argv[argc - 1]) == "--memory") {
        // Before any thread of the pool or OpenBLAS starts: each shape's child starts its own.
        arraykit::setThreadCount(threads);
        const auto folder = std::filesystem::temp_directory_path() / ("bench-whisper-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (const char* s : {"base", "small"})
            if (shape == s || shape == "all")
                benchMemory(s, kind, threads, folder);
        std::filesystem::remove_all(folder);
        return 0;
    }
    std::printf("bench_whisper: threads %s, load average %s (before)\n", threadList.c_str(), load().c_str());
    const auto folder = std::filesystem::temp_directory_path() / ("bench-whisper-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // --kind f16,q8_0: each kind in turn, and each beside the first (a quantized file's whole transcription
    // should take no longer than the F16 one's).
    std::vector<std::string> kinds;
    for (std::size_t at = 0; at <= kind.size();) {
        const std::size_t comma = std::min(kind.find(',', at), kind.size());
        kinds.push_back(kind.substr(at, comma - at));
        at = comma + 1;
    }
    for (const char* s : {"tiny", "base", "small"})
        if (shape == s || (shape == "all" && std::strcmp(s, "tiny") != 0)) {
            std::vector<std::vector<ShapeFigures>> each;
            for (const std::string& k : kinds)
                each.push_back(benchShape(s, k, tokens, runs, threadCounts, folder));
            for (std::size_t k = 1; k < kinds.size(); ++k)
                for (std::size_t t = 0; t < each[k].size() && t < each[0].size(); ++t)
                    std::printf("  %s.en-shaped, %2d thread%s: the whole transcription with %s weights %.2fx the time"
                                " with %s (goal <= 1.05)\n",
                        s, each[k][t].threads, each[k][t].threads == 1 ? " " : "s", kinds[k].c_str(),
                        each[k][t].transcription / each[0][t].transcription, kinds[0].c_str());
        }
    std::filesystem::remove_all(folder);
    std::printf("\nload average %s (after)\n", load().c_str());
    return 0;
}
