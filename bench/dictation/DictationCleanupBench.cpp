// The dictation's cleanup on the built-in model, from the release to the cleaned text, on a random model of the
// shipped 4B shape (Q4_K_M kinds; the tests' tokenizer and chat template): the cleanup's system prompt and
// examples warm in the prefix cache, as the warm-up leaves them, then the recognizer's text of a 3 to 5 s phrase
// cleaned, the reply cut at as many tokens as the text had. Each stage is printed: the prompt's part the cache
// did not hold, the generated tokens and what is left (rendering, tokenizing, sampling). The goal's floor: that
// uncached part at the prompt speed measured on this machine in the same round (a cold batch of the same
// length), plus each output token's one read of the weights at the memory bandwidth measured then.
//
//   bench_dictation_cleanup [layers [rounds]]   (default 36 and 3; run it on 4 cores with taskset)
#include "bench/copilot/ShippedShapeModel.h"
#include "cleanup/PromptCatalog.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/GGUFRuntime/Runtime.h"
#include "providers/LlamaCppEngine.h"
#include "providers/OllamaProvider.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace tollvane;

namespace {

// What the recognizer gives for the road bench's three phrases of 3 to 5 s, one a round: a new dictation never
// starts as the previous one did, so the memory the last reply left holds none of it.
const QString phrases[] = {
    QStringLiteral("please call the office and tell them i will be late today"),
    QStringLiteral("the meeting with the design team moved to thursday afternoon"),
    QStringLiteral("remember to buy milk bread and coffee on the way home"),
};

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

// Bytes per second of one read of the model file's bytes by the pool's threads, the best of three passes
// after a warming one: what a generated token's read of the weights can take at best.
double bandwidth(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return 0;
    const auto* words = static_cast<const std::uint64_t*>(mapped);
    const std::int64_t n = std::int64_t(size) / 8;
    std::vector<std::uint64_t> partial(std::size_t(n >> 17) + 1);
    double best = 1e9;
    for (int pass = 0; pass < 4; ++pass) {
        const auto t0 = Clock::now();
        arraykit::detail::parallelRange(n, 1 << 17, [&](std::int64_t b, std::int64_t e) {
            std::uint64_t lanes[8] = {};
            for (std::int64_t i = b; i + 8 <= e; i += 8)
                for (int j = 0; j < 8; ++j)
                    lanes[j] ^= words[i + j];
            for (const auto v : lanes)
                partial[std::size_t(b >> 17)] ^= v;
        });
        const double s = msSince(t0) / 1e3;
        if (pass > 0)
            best = std::min(best, s);
    }
    std::uint64_t sink = 0;
    for (const auto v : partial)
        sink ^= v;
    std::printf("  (read check %llx)\n", static_cast<unsigned long long>(sink & 0xf));
    ::munmap(mapped, std::size_t(size));
    return double(size) / best;
}

// A cold batch of `count` tokens on a fresh context: the prompt speed, in tokens per second.
double promptSpeed(const gguf::Model& model, const QString& phrase, int count)
{
    // The phrase's own tokens, repeated to the length.
    const auto once = model.vocabulary().tokenize(phrase.toStdString(), false, false);
    std::vector<gguf::Token> tokens;
    while (tokens.size() < static_cast<std::size_t>(count))
        tokens.push_back(once[tokens.size() % once.size()]);
    const auto context = model.newContext({OllamaProvider::dictationContextTokens});
    const auto t0 = Clock::now();
    context->decode(tokens);
    return count / (msSince(t0) / 1e3);
}

struct Cleanup {
    double wallMs = 0;
    LlamaCppEngine::CompletionResult result;
};

Cleanup cleanOnce(LlamaCppEngine& engine, const QString& path, const QString& system, const Fewshot& fewshot,
    const QString& phrase, int outputTokens)
{
    std::mutex lock;
    std::condition_variable done;
    std::optional<LlamaCppEngine::CompletionResult> out;
    int asked = 0;
    const LlamaCppEngine::StreamHooks hooks {
        [](const QString&) {}, [&asked, outputTokens] { return asked++ >= outputTokens; }};
    const auto t0 = Clock::now();
    engine.complete(path, system, fewshot, phrase, OllamaProvider::dictationContextTokens, hooks,
        [&](LlamaCppEngine::CompletionResult r) {
            std::lock_guard guard(lock);
            out = std::move(r);
            done.notify_all();
        });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return out.has_value(); });
    return {msSince(t0), *out};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int layers = argc > 1 ? std::atoi(argv[1]) : 36;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    arraykit::setThreadCount(allowedCpus());
    std::printf("threads %d, layers %d, load %s\n", allowedCpus(), layers, loadAverage().c_str());

    QTemporaryDir dir;
    auto t0 = Clock::now();
    const auto file = benchmodel::shippedShape(dir.path(), layers);
    std::printf("model written in %.1f s: %.2f GB of weights read per token\n", msSince(t0) / 1e3,
        double(file.weightBytesPerToken) / 1e9);

    const auto lineage = LocalPromptLineages::select(QStringLiteral("qwen3:4b-instruct-2507"));
    const QString system = LocalPromptLineages::instruction(lineage, CleanupIntensity::standard, CleanupTone::standard);
    const Fewshot fewshot = LocalPromptLineages::fewshot(lineage, CleanupIntensity::standard, CleanupTone::standard);

    const auto model = gguf::Model::load(file.path.toStdString());
    const auto tokenCount = [&](const QString& text) {
        return int(model->vocabulary().tokenize(text.toStdString(), false, false).size());
    };

    LlamaCppEngine engine;
    bool warmed = false;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    t0 = Clock::now();
    engine.warmLoad(file.path, OllamaProvider::dictationContextTokens, system, fewshot, {}, [&](bool ok) {
        std::lock_guard guard(lock);
        warmed = ok;
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished; });
    }
    const auto state = engine.state();
    std::printf("warm-up: %s, %zu prefix tokens in %.1f s; each reply is cut at as many tokens as its phrase has\n",
        warmed ? "primed" : "FAILED", state.cachedPrefixTokens ? state.cachedPrefixTokens->size() : 0,
        msSince(t0) / 1e3);

    std::vector<double> walls, prompts, evals, floors, ratios;
    for (int round = 0; round < rounds; ++round) {
        // The reference's two figures measured beside the row, in turns with it.
        const double bytesPerSecond = bandwidth(file.path);
        const QString& phrase = phrases[round % std::size(phrases)];
        const int inputTokens = tokenCount(phrase);
        const Cleanup run = cleanOnce(engine, file.path, system, fewshot, phrase, inputTokens);
        const int uncached = int(run.result.timings.promptEvalCount.value_or(0));
        const double speed = promptSpeed(*model, phrase, std::max(uncached, 1));
        const double promptMs = double(run.result.timings.promptEvalMs.value_or(0));
        const double evalMs = double(run.result.timings.evalMs.value_or(0));
        const int generated = int(run.result.timings.evalCount.value_or(0));
        const double tokenFloorMs = double(file.weightBytesPerToken) / bytesPerSecond * 1e3;
        const double floorMs = uncached / speed * 1e3 + generated * tokenFloorMs;
        // Beside the goal's floor, each token's read of the keys and values before it too (the goal leaves it out).
        const double positions = double(engine.state().memoryTokens.size());
        const double cacheMs
            = (positions - generated / 2.0) * double(file.cacheBytesPerPosition) / bytesPerSecond * 1e3;
        std::printf("round %d, phrase of %d tokens (load %s): release to cleaned text %.0f ms: uncached prompt %d "
                    "tokens %.0f ms "
                    "(%.1f tokens/s; a cold batch of as many %.1f tokens/s), output %d tokens %.0f ms (%.0f ms/token; "
                    "floor %.0f ms/token at %.1f GB/s), rest %.0f ms; floor %.0f ms: %.2fx (goal <= 1.2); with each "
                    "token's read of the keys and values (%.1f ms/token) %.2fx\n",
            round + 1, inputTokens, loadAverage().c_str(), run.wallMs, uncached, promptMs, uncached / (promptMs / 1e3),
            speed, generated, evalMs, generated ? evalMs / generated : 0.0, tokenFloorMs, bytesPerSecond / 1e9,
            run.wallMs - promptMs - evalMs, floorMs, run.wallMs / floorMs, cacheMs,
            run.wallMs / (floorMs + generated * cacheMs));
        walls.push_back(run.wallMs);
        prompts.push_back(promptMs);
        evals.push_back(evalMs);
        floors.push_back(floorMs);
        ratios.push_back(run.wallMs / floorMs);
    }
    std::printf("median: release to cleaned text %.0f ms (prompt %.0f ms, output %.0f ms), floor %.0f ms: %.2fx "
                "(goal <= 1.2)\n",
        median(walls), median(prompts), median(evals), median(floors), median(ratios));
    return 0;
}
