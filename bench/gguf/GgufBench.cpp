// Prompt processing and generation of a random model shaped like the 4B Q4_K_M chat model, beside their
// floors: OpenBLAS's float product on the same shapes for a prompt, and one read of the weight bytes at the
// measured memory bandwidth for a generated token. Generation is timed from a short context, as the floor
// counts only the weights (three rounds, the best one the goal's figure), and again after the prompt, where
// each token also reads the prompt's keys and values. Beside the tokens, the model file read as many times
// by a plain loop shows what the machine's own stalls take from a pass over the weights.
//
//   bench_gguf [layers [generated tokens [prompt tokens [threads]]]]   (default 36, 64, 1000 and the
//   machine's threads; fewer layers or a shorter prompt keep the run short). A mean over fewer tokens than
//   the default is luck on a virtual machine whose stalls come about every twenty tokens.
#include "bench/gguf/BenchGgufWriter.h"
#include "bench/gguf/BenchPeaks.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/GGUFRuntime/Runtime.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using benchgguf::Writer;

constexpr std::uint64_t dim = 2560, ffn = 9728, heads = 32, kvHeads = 8, headDim = 128, vocab = 151936;

double seconds(auto&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct TensorPlan {
    std::string name;
    std::uint64_t inner, rows;
    std::uint32_t type; // 0 f32, 12 q4_K, 14 q6_K
    std::uint64_t bytes() const { return type == 0 ? inner * rows * 4 : inner * rows / 256 * (type == 12 ? 144 : 210); }
};

// The bytes a generated token reads of the weights (all but the embedding table, of which it reads a row),
// and where they start in the file: every tensor after the table.
struct WrittenModel {
    std::uint64_t weightBytes = 0;
    std::uint64_t weightsFrom = 0;
};

WrittenModel writeModel(const std::string& path, int layers)
{
    std::vector<TensorPlan> plan {
        {"token_embd.weight", dim, vocab, 12}, {"output_norm.weight", dim, 1, 0}, {"output.weight", dim, vocab, 14}};
    for (int l = 0; l < layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        // Q4_K_M keeps half the value and down projections in Q6_K.
        const std::uint32_t wide = l % 2 == 0 ? 14 : 12;
        plan.insert(plan.end(),
            {{p + "attn_norm.weight", dim, 1, 0}, {p + "ffn_norm.weight", dim, 1, 0},
                {p + "attn_q_norm.weight", headDim, 1, 0}, {p + "attn_k_norm.weight", headDim, 1, 0},
                {p + "attn_q.weight", dim, heads * headDim, 12}, {p + "attn_k.weight", dim, kvHeads * headDim, 12},
                {p + "attn_v.weight", dim, kvHeads * headDim, wide},
                {p + "attn_output.weight", heads * headDim, dim, 12}, {p + "ffn_gate.weight", dim, ffn, 12},
                {p + "ffn_up.weight", dim, ffn, 12}, {p + "ffn_down.weight", ffn, dim, wide}});
    }
    Writer w {std::ofstream(path, std::ios::binary)};
    writeQwen3Header(
        w, {"bench-qwen3-4b-shape", dim, ffn, heads, kvHeads, headDim, vocab, layers, 262144, 5e6f}, plan.size());
    std::uint64_t offset = 0, weightBytes = 0, firstWeight = 0;
    for (auto& t : plan) {
        benchgguf::writeTensorInfo(w, t.name, t.inner, t.rows, t.type, offset);
        offset += (t.bytes() + 31) / 32 * 32;
        weightBytes += t.name == "token_embd.weight" ? 0 : t.bytes(); // one row of it is read per token
        if (t.name == "output_norm.weight")
            firstWeight = offset;
    }
    w.pad();
    const std::uint64_t dataStart = std::uint64_t(w.out.tellp());
    std::vector<std::uint8_t> buf;
    for (auto& t : plan) {
        buf.resize(t.bytes());
        if (t.type == 0) {
            for (std::size_t i = 0; i < buf.size(); i += 4) {
                const float one = 1.0f;
                std::memcpy(&buf[i], &one, 4);
            }
        } else {
            for (std::size_t i = 0; i + 8 <= buf.size(); i += 8) {
                const auto r = w.next();
                std::memcpy(&buf[i], &r, 8);
            }
            const std::size_t block = t.type == 12 ? 144 : 210;
            const std::uint16_t d = 0x1000; // a small float16 scale keeps activations finite
            for (std::size_t b = 0; b < buf.size(); b += block) {
                if (t.type == 12) {
                    std::memcpy(&buf[b], &d, 2);
                    std::memcpy(&buf[b + 2], &d, 2);
                } else {
                    std::memcpy(&buf[b + 208], &d, 2);
                }
            }
        }
        w.raw(buf.data(), buf.size());
        w.pad();
    }
    return {weightBytes, dataStart + firstWeight};
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

// The floats [b, e) summed in 16 lanes, as a plain read of memory compiles.
double sumOf(const float* a, std::int64_t b, std::int64_t e)
{
    float s[16] = {};
    for (std::int64_t i = b; i + 16 <= e; i += 16)
        for (int j = 0; j < 16; ++j)
            s[j] += a[i + j];
    double t = 0;
    for (const float v : s)
        t += v;
    return t;
}

// Seconds of one read of the n floats at a by all threads, in chunks of 2^20 floats, each summed into its
// own slot of partial (sized for them), so that the reads are not left out.
double readPass(const float* a, std::int64_t n, std::vector<double>& partial)
{
    partial.resize(std::size_t(n >> 20) + 1);
    const double t = seconds([&] {
        arraykit::detail::parallelRange(
            n, 1 << 20, [&](std::int64_t b, std::int64_t e) { partial[std::size_t(b >> 20)] += sumOf(a, b, e); });
    });
    benchmark::DoNotOptimize(partial);
    return t;
}

// The weights a token reads (the file from `from` on) read once per pass by all threads, `passes` times,
// each pass timed: what one token's weight read alone takes on this machine, its stalls included. A
// virtual machine can hold one thread's reads for tens of milliseconds now and then; a token's products
// end together, so a token meets them too.
std::vector<double> weightReadPasses(const std::string& path, std::uint64_t from, int passes)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return {};
    const auto* a = static_cast<const float*>(mapped) + from / 4;
    const std::int64_t n = (std::int64_t(size) - std::int64_t(from)) / 4;
    std::vector<double> times, partial;
    for (int pass = -1; pass < passes; ++pass) { // the first pass warms the threads and the mapping
        const double t = readPass(a, n, partial);
        if (pass >= 0)
            times.push_back(t);
    }
    ::munmap(mapped, std::size_t(size));
    return times;
}

double bandwidthGBs()
{
    const std::size_t n = std::size_t(1) << 28; // 1 GiB of floats
    std::vector<float> a(n, 1.0f);
    double best = 1e9;
    std::vector<double> partial;
    for (int rep = 0; rep < 3; ++rep)
        best = std::min(best, readPass(a.data(), std::int64_t(n), partial));
    return double(n) * 4 / best / 1e9;
}

// OpenBLAS's float product on one layer's shapes, every layer timed as the runtime's prompt is (one
// layer's buffers serve them all: a float matrix of 25 to 100 MB is out of the cache either way), warm as
// the runtime is after its first decode.
struct SgemmFloor {
    static constexpr int shapeCount = 7;
    static constexpr const char* names[shapeCount] = {"q", "k", "v", "output", "gate", "up", "down"};
    static constexpr std::pair<std::uint64_t, std::uint64_t> shapes[shapeCount] = {{dim, heads* headDim},
        {dim, kvHeads* headDim}, {dim, kvHeads* headDim}, {heads * headDim, dim}, {dim, ffn}, {dim, ffn}, {ffn, dim}};
    int m;
    std::vector<float> x, w, y;

    explicit SgemmFloor(int rows)
        : m(rows)
    {
        std::uint64_t most = 0, widest = 0;
        for (const auto& [k, n] : shapes) {
            most = std::max(most, n * k);
            widest = std::max(widest, std::max(n, k));
        }
        x.assign(std::size_t(m) * widest, 0.01f);
        w.assign(most, 0.01f);
        y.assign(std::size_t(m) * widest, 0.0f);
        for (int s = 0; s < shapeCount; ++s)
            product(s); // warm
    }
    void product(int s)
    {
        const auto [k, n] = shapes[s];
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, int(n), int(k), 1, x.data(), int(k), w.data(), int(k),
            0, y.data(), int(n));
    }
    // Seconds of `layers` layers' products, and each shape's share of them.
    double run(int layers, double perShape[shapeCount])
    {
        double total = 0;
        for (int l = 0; l < layers; ++l)
            for (int s = 0; s < shapeCount; ++s) {
                const double t = seconds([&] { product(s); });
                perShape[s] += t;
                total += t;
            }
        return total;
    }
};

// `count` tokens generated greedily in `ctx`, each timed, after one token that is not: the first token
// after a batch or a pause runs several times slower on a virtual machine, whose host takes back the
// mappings of memory the guest left unread meanwhile (a plain read of the weights meets the same after a
// pause), so it is shown on its own.
struct Generation {
    double first = 0;
    std::vector<double> perToken; // in order
    std::string log;
    double total() const
    {
        double t = 0;
        for (const double s : perToken)
            t += s;
        return t;
    }
};

Generation generate(gguf::Context& ctx, int count)
{
    gguf::Sampler greedy({});
    Generation g;
    g.first = seconds([&] { ctx.decode(std::vector<gguf::Token> {greedy.sample(ctx.logits())}); });
    // Each token's time with the page faults and the waits for a processor it met: a slow token then shows
    // whether the memory, the scheduler or the step itself held it up.
    for (int i = 0; i < count; ++i) {
        const gguf::Token t = greedy.sample(ctx.logits());
        rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        g.perToken.push_back(seconds([&] { ctx.decode(std::vector<gguf::Token> {t}); }));
        ::getrusage(RUSAGE_SELF, &after);
        char entry[96];
        std::snprintf(entry, sizeof entry, " %.1f(%ld/%ld)", g.perToken.back() * 1e3,
            after.ru_minflt - before.ru_minflt, after.ru_nivcsw - before.ru_nivcsw);
        g.log += entry;
    }
    return g;
}

// floorSeconds: the weights read once; withCache, when the tokens also read a prompt's keys and values, the
// weights and the cache read once at the same rate (0: none).
void printGeneration(const char* what, const Generation& g, double floorSeconds, double withCache = 0)
{
    const double mean = g.total() / double(g.perToken.size());
    std::vector<double> sorted = g.perToken;
    std::sort(sorted.begin(), sorted.end());
    // On a shared machine a few tokens wait for other work: the median shows the step itself, and the
    // fastest token, the one least disturbed, is the figure to compare between builds.
    const double median = sorted[sorted.size() / 2];
    std::printf("generation %s: %.2f tokens/s (%.1f ms/token): %.2fx the floor's rate%s\n", what, 1 / mean, mean * 1e3,
        floorSeconds / mean, withCache > 0 ? "" : " (goal >= 0.7)");
    if (withCache > 0)
        std::printf("  against the weights and the cache read once (%.1f ms): %.2fx; median token %.2fx\n",
            withCache * 1e3, withCache / mean, withCache / median);
    std::printf("  median token %.1f ms: %.2fx; fastest %.1f ms: %.2fx; the untimed first token %.1f ms\n",
        median * 1e3, floorSeconds / median, sorted.front() * 1e3, floorSeconds / sorted.front(), g.first * 1e3);
    std::printf("  tokens in order, ms (page faults/preemptions of any thread):%s\n", g.log.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const int layers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 36;
    const int generated = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    const int promptTokens = argc > 3 ? std::clamp(std::atoi(argv[3]), 8, 1000) : 1000;
    if (argc > 4)
        arraykit::setThreadCount(std::atoi(argv[4]));
    std::printf("load average %s (before)\n", loadAverage().c_str());
    // One file per run: two runs at once must not rewrite each other's mapped model.
    const auto path
        = (std::filesystem::temp_directory_path() / ("bench-qwen3-4b-shape-" + std::to_string(::getpid()) + ".gguf"))
              .string();
    std::printf("writing a random %d-layer model shaped like the 4B Q4_K_M (%s)\n", layers, path.c_str());
    const auto [weightBytes, weightsFrom] = writeModel(path, layers);
    {
        // Written back before anything is timed: gigabytes of dirty pages would otherwise be flushed during
        // the first runs (a deep model's prompt) and not the later ones (the floor).
        const double flushed = seconds([&] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        });
        std::printf("model written back to disk in %.1f s\n", flushed);
    }
    const auto model = gguf::Model::load(path);
    auto ctx = model->newContext({2048});
    std::vector<gguf::Token> prompt(promptTokens);
    for (int i = 0; i < promptTokens; ++i)
        prompt[std::size_t(i)] = gguf::Token((i * 7919) % int(vocab));
    // Generation from a short context in rounds, each from the same 8-token prompt: the goal's figure is the
    // round with the best mean, as the bandwidth is the best of three reads and the prompt the faster of two
    // runs. A round of 64 tokens still meets the host's stalls as they come.
    constexpr int rounds = 3;
    std::vector<Generation> shortRounds;
    for (int round = 0; round < rounds; ++round) {
        ctx->memoryClear();
        ctx->decode(std::span<const gguf::Token>(prompt).first(8)); // warms the threads and pages the first time
        shortRounds.push_back(generate(*ctx, generated));
    }
    const Generation& shortContext = *std::min_element(shortRounds.begin(), shortRounds.end(),
        [](const Generation& a, const Generation& b) { return a.total() < b.total(); });
    double shortAll = 0;
    for (const Generation& g : shortRounds)
        shortAll += g.total();
    const double shortAllMean = shortAll / double(rounds * generated);
    // The prompt and its floor in turns, the faster of two runs each: on a shared machine both then see
    // the same spells of load. The prompt goes last, so that generation follows it as before.
    double promptSeconds = 1e9, floorPrompt = 1e9, floorShapes[SgemmFloor::shapeCount] = {};
    {
        SgemmFloor floor(promptTokens);
        for (int round = 0; round < 2; ++round) {
            double shapes[SgemmFloor::shapeCount] = {};
            const double t = floor.run(layers, shapes);
            if (t < floorPrompt) {
                floorPrompt = t;
                std::copy(shapes, shapes + SgemmFloor::shapeCount, floorShapes);
            }
            ctx->memoryClear();
            promptSeconds = std::min(promptSeconds, seconds([&] { ctx->decode(prompt); }));
        }
    }
    // A dictation's cleanup with the prompt's fixed part (system text and few-shot pairs) kept in the
    // key-value memory, as the built-in provider's engine keeps it: only the dictation's own turn is decoded.
    const int userTokens = std::min(120, promptTokens / 2), prefixTokens = promptTokens - userTokens;
    double cachedSeconds = 1e9;
    for (int round = 0; round < 2; ++round) {
        ctx->memoryRemoveFrom(prefixTokens);
        cachedSeconds = std::min(cachedSeconds,
            seconds([&] { ctx->decode(std::span<const gguf::Token>(prompt).subspan(std::size_t(prefixTokens))); }));
    }
    // The machine's peak of the prompt's instruction mix, in the same run (int8 dot products: every weight is
    // in a block kind).
    const bool vnni = arraykit::detail::kernels().isa == arraykit::detail::Isa::avx512vnni;
    const double peak = benchgguf::int8Peak(vnni);
    const Generation afterPrompt = generate(*ctx, generated);
    std::vector<double> reads = weightReadPasses(path, weightsFrom, generated);
    // After the runs: a probe before them (1 GiB of fresh memory) slowed the generation that followed.
    const double bandwidth = bandwidthGBs();
    const double floorGen = double(weightBytes) / (bandwidth * 1e9);
    const double pp = promptTokens / promptSeconds;
    std::printf("threads %d, weight bytes read per token %.2f GB, memory bandwidth %.1f GB/s\n",
        arraykit::detail::ThreadPool::shared().threadCount(), double(weightBytes) / 1e9, bandwidth);
    std::printf("prompt processing: %.1f tokens/s (%d tokens in %.2f s); OpenBLAS floor %.1f tokens/s (%.2f s): %.2fx "
                "the floor's time (goal <= 2)\n",
        pp, promptTokens, promptSeconds, promptTokens / floorPrompt, floorPrompt, promptSeconds / floorPrompt);
    {
        double macs = 0;
        for (const auto& [k, n] : SgemmFloor::shapes)
            macs += double(k * n);
        macs *= double(layers) * promptTokens;
        std::printf("  %.0f G multiply-adds/s in the layers' products; peak of int8 dot products (%s) %.0f G/s: %.2fx"
                    " (goal >= 0.5)\n",
            macs / promptSeconds / 1e9, vnni ? "VNNI" : "AVX2", peak / 1e9, macs / promptSeconds / peak);
        std::printf("per dictation: the whole %d-token prompt %.0f ms; with its first %d tokens kept in the"
                    " key-value memory (the prefix cache), the %d after them %.0f ms: %.2fx the time\n",
            promptTokens, promptSeconds * 1e3, prefixTokens, userTokens, cachedSeconds * 1e3,
            cachedSeconds / promptSeconds);
    }
    std::printf("floor by product (all layers):");
    for (int s = 0; s < SgemmFloor::shapeCount; ++s)
        std::printf(" %s %.2f s", SgemmFloor::names[s], floorShapes[s]);
    std::printf("\n");
    std::printf("generation's bandwidth floor: %.2f tokens/s (%.1f ms/token)\n", 1 / floorGen, floorGen * 1e3);
    {
        char what[64];
        std::snprintf(what, sizeof what, "from a short context, the best of %d rounds", rounds);
        printGeneration(what, shortContext, floorGen);
        std::printf("  each round's mean, ms:");
        for (const Generation& g : shortRounds)
            std::printf(" %.1f", g.total() / double(generated) * 1e3);
        std::printf("; all %d tokens: %.2fx the floor's rate\n", rounds * generated, floorGen / shortAllMean);
    }
    // Past the prompt each token also reads its keys and values, which the goal's floor leaves out.
    const double cacheBytes = double(promptTokens) * layers * 2 * kvHeads * headDim * 2; // float16 keys and values
    char afterWhat[96];
    std::snprintf(afterWhat, sizeof afterWhat, "after the %d-token prompt (+%.2f GB of cache a token)", promptTokens,
        cacheBytes / 1e9);
    printGeneration(afterWhat, afterPrompt, floorGen, (double(weightBytes) + cacheBytes) / (bandwidth * 1e9));
    if (!reads.empty()) {
        double total = 0;
        for (const double t : reads)
            total += t;
        std::sort(reads.begin(), reads.end());
        const double mean = total / double(reads.size());
        // The same bytes, as many times as a round has tokens, in the same minutes: the mean of these passes is
        // the floor with the machine's stalls in it, which a mean over tokens (every round's) pays too.
        std::printf("the weights only read, one pass a token by all threads, %zu passes: mean %.1f ms, median %.1f ms,"
                    " slowest %.1f ms; generation from a short context, every round, at %.2fx the rate of these reads"
                    " (mean against mean)\n",
            reads.size(), mean * 1e3, reads[reads.size() / 2] * 1e3, reads.back() * 1e3, mean / shortAllMean);
    }
    std::printf("load average %s (after)\n", loadAverage().c_str());
    std::filesystem::remove(path);
    return 0;
}
