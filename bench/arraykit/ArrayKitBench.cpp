// ArrayKit on the speech models' shapes, each figure beside the reference it is judged by, measured in the
// same run:
//   matrix-vector products (one token or frame: 4096 x 1024 in float32, float16, bfloat16 and 2-bit) vs the
//   memory-bandwidth floor, the time to read the weights once at the read rate measured here (goal: at
//   least 0.8 of it, weights in DRAM); in cache, one thread, vs one thread reading the same bytes;
//   dense products of 375 rows (30 s of encoder frames) vs the fastest OpenBLAS kernel that computes
//   correctly on this processor, on one thread and on all (goal: at least 0.9 of it);
//   the 2-bit quantized product vs the dense float32 product of the same matrix (goal: not slower);
//   depthwise convolution, attention, and the FFT front end of 30 s of 16 kHz audio (goal: under 30 ms).
// Every figure is the best and the median of the repetitions (five by default).
//
// OpenBLAS picks its kernels by the processor it recognises and falls back to older ones for a processor
// it does not know. Before the run this program starts itself once per kernel family OpenBLAS offers
// (OPENBLAS_CORETYPE), checks that family's products against a plain loop, times them, and then runs with
// the fastest family whose results were right; a family that computes wrong results or faults is
// reported and left out. OPENBLAS_CORETYPE set by hand skips the choice.
#include "packages/ArrayKit/ArrayKit.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace arraykit;

namespace {

constexpr std::int64_t kFrames = 375; // encoder frames of 30 s
constexpr std::int64_t kWidth = 1024;
constexpr std::int64_t kHeads = 8, kHeadWidth = 128;
constexpr std::int64_t kSamples = 30 * 16000;
// The matrix-vector shape of a decoder step, and how many bytes of copies make sure each product reads
// its weights from DRAM (four times the last-level cache of this machine).
constexpr std::int64_t kVectorRows = 4096, kVectorColumns = 1024;
constexpr std::int64_t kRotationBytes = std::int64_t(128) << 20;
constexpr std::int64_t kProbeBytes = std::int64_t(512) << 20;

Array randomArray(const Shape& shape, std::uint32_t seed, float low = -1, float high = 1)
{
    std::vector<float> values(static_cast<std::size_t>(elementCount(shape)));
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& v : values) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = low + (high - low) * float(state >> 8) / float(1 << 24);
    }
    return Array::fromVector(std::move(values), shape);
}

// A 2-bit matrix in groups of 128 and the same matrix expanded to float32, for the products to share.
struct QuantizedWeights {
    Array codes, scales, biases, dense;
};

QuantizedWeights quantizedWeights(std::int64_t rows, std::int64_t cols)
{
    std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * cols / 16));
    std::uint32_t state = 12345;
    for (auto& w : words) {
        state = state * 1664525u + 1013904223u;
        w = state;
    }
    const Array scales = randomArray({rows, cols / 128}, 4, 0.001f, 0.01f);
    const Array biases = randomArray({rows, cols / 128}, 5, -0.02f, 0);
    const float* s = scales.data<float>();
    const float* b = biases.data<float>();
    std::vector<float> dense(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c) {
            const std::uint32_t code = (words[std::size_t(r * cols / 16 + c / 16)] >> (2 * (c % 16))) & 3u;
            const std::size_t g = std::size_t(r * (cols / 128) + c / 128);
            dense[std::size_t(r * cols + c)] = s[g] * float(code) + b[g];
        }
    return {Array::fromVector(std::move(words), {rows, cols / 16}), scales, biases,
        Array::fromVector(std::move(dense), {rows, cols})};
}

const QuantizedWeights& weightsFor(std::int64_t rows, std::int64_t cols)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, QuantizedWeights> made;
    auto it = made.find({rows, cols});
    if (it == made.end())
        it = made.emplace(std::make_pair(rows, cols), quantizedWeights(rows, cols)).first;
    return it->second;
}

const PackedWeights& packedFor(std::int64_t rows, std::int64_t cols)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, PackedWeights> made;
    auto it = made.find({rows, cols});
    if (it == made.end())
        it = made.emplace(std::make_pair(rows, cols), PackedWeights(weightsFor(rows, cols).dense)).first;
    return it->second;
}

void setFlops(benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOP/s"]
        = benchmark::Counter(flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs a benchmark body with the given thread count (0: the run's own, every hardware thread unless
// ARRAYKIT_THREADS says otherwise), restoring that afterwards.
class ThreadScope {
public:
    explicit ThreadScope(std::int64_t threads)
        : m_previous(threadCount())
    {
        if (threads > 0)
            setThreadCount(int(threads));
    }
    ~ThreadScope() { setThreadCount(m_previous); }

private:
    int m_previous;
};

// ---- the read-bandwidth probe: every thread of the pool sums its share of a buffer ----

// Eight independent sums keep the loads in flight; the AVX2 form reads as wide as the kernels do, so the
// probe is never the slower reader.
template<class Vector> float readVectors(const float* p, std::int64_t n)
{
    constexpr int lanes = sizeof(Vector) / sizeof(float);
    Vector s[8] = {};
    std::int64_t i = 0;
    for (; i + 8 * lanes <= n; i += 8 * lanes)
        for (int u = 0; u < 8; ++u) {
            Vector v;
            std::memcpy(&v, p + i + u * lanes, sizeof v);
            s[u] += v;
        }
    float total = 0;
    for (const Vector& v : s)
        for (int l = 0; l < lanes; ++l)
            total += v[l];
    for (; i < n; ++i)
        total += p[i];
    return total;
}

typedef float Wide __attribute__((vector_size(32)));
typedef float Narrow __attribute__((vector_size(16)));

__attribute__((target("avx2"))) float readWide(const float* p, std::int64_t n)
{
    return readVectors<Wide>(p, n);
}

float readFloats(const float* p, std::int64_t n)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? readWide(p, n) : readVectors<Narrow>(p, n);
}

const std::vector<float>& probeBuffer(std::int64_t bytes)
{
    static std::map<std::int64_t, std::vector<float>> made;
    auto it = made.find(bytes);
    if (it == made.end())
        it = made.emplace(bytes, std::vector<float>(std::size_t(bytes / 4), 1.0f)).first;
    return it->second;
}

// range(0): bytes read per iteration; range(1): threads (0: all). One thread on a buffer that fits the
// cache measures the rate the in-cache products are judged by.
void BM_MemoryRead(benchmark::State& state)
{
    const ThreadScope scope(state.range(1));
    const std::vector<float>& buffer = probeBuffer(state.range(0));
    const std::int64_t n = std::int64_t(buffer.size());
    // Pieces of about 1 MB taken in turn, as the products split their work: one descheduled thread on a
    // busy machine then does not hold up the rest.
    const std::int64_t pieces = std::max<std::int64_t>(threadCount(), state.range(0) >> 20);
    std::vector<float> sums(static_cast<std::size_t>(pieces));
    for (auto _ : state) {
        detail::ThreadPool::shared().parallelFor(pieces, [&](std::int64_t p) {
            sums[std::size_t(p)] = readFloats(buffer.data() + n * p / pieces, n * (p + 1) / pieces - n * p / pieces);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// range(0): bytes read per iteration, from copies cycled through as the DRAM products cycle through
// their weights, by all threads in one hand-off to the pool: what a product of that size could take at
// best with its weights in DRAM, hand-off and all.
void BM_PoolRead(benchmark::State& state)
{
    static std::map<std::int64_t, std::vector<std::vector<float>>> made;
    auto& copies = made[state.range(0)];
    if (copies.empty())
        copies.assign(std::size_t((kRotationBytes + state.range(0) - 1) / state.range(0)),
            std::vector<float>(std::size_t(state.range(0) / 4), 1.0f));
    const std::int64_t n = state.range(0) / 4, pieces = threadCount();
    std::vector<float> sums(static_cast<std::size_t>(pieces));
    std::size_t next = 0;
    for (auto _ : state) {
        const float* p = copies[next].data();
        next = next + 1 == copies.size() ? 0 : next + 1;
        detail::ThreadPool::shared().parallelFor(pieces, [&](std::int64_t i) {
            sums[std::size_t(i)] = readFloats(p + n * i / pieces, n * (i + 1) / pieces - n * i / pieces);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- matrix-vector products: one row against a 4096 x 1024 weight ----

enum class VectorKind { float32, float16, bfloat16, twoBit };
constexpr const char* kKindNames[] = {"float32", "float16", "bfloat16", "2-bit"};

std::int64_t weightBytes(VectorKind kind)
{
    const std::int64_t elements = kVectorRows * kVectorColumns;
    switch (kind) {
    case VectorKind::float32:
        return elements * 4;
    case VectorKind::float16:
    case VectorKind::bfloat16:
        return elements * 2;
    case VectorKind::twoBit:
        return elements / 4 + 2 * (elements / 128) * 4; // codes, float32 scales and biases
    }
    return 0;
}

// Copies of one weight, so many that cycling through them reads each product's weights from DRAM.
struct VectorWeights {
    std::vector<PackedWeights> packed;
    std::vector<Array> stored; // [N, K] as stored, multiplied as x W^T
    std::vector<QuantizedPlane> twoBit;
};

const VectorWeights& vectorWeights(VectorKind kind, bool dram)
{
    static std::map<std::pair<int, bool>, VectorWeights> made;
    const auto key = std::make_pair(int(kind), dram);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const std::int64_t copies = dram ? (kRotationBytes + weightBytes(kind) - 1) / weightBytes(kind) : 1;
    const QuantizedWeights& q = weightsFor(kVectorRows, kVectorColumns);
    VectorWeights w;
    for (std::int64_t i = 0; i < copies; ++i) {
        if (kind == VectorKind::twoBit) {
            w.twoBit.push_back({Array::fromVector(q.codes.toVector<std::uint32_t>(), q.codes.shape()),
                contiguous(q.scales + 0.0f), contiguous(q.biases + 0.0f)});
            continue;
        }
        const Dtype dtype = kind == VectorKind::float16 ? Dtype::float16
            : kind == VectorKind::bfloat16              ? Dtype::bfloat16
                                                        : Dtype::float32;
        Array stored = contiguous(astype(q.dense + 0.0f, dtype));
        w.packed.emplace_back(stored);
        w.stored.push_back(std::move(stored));
    }
    return made.emplace(key, std::move(w)).first->second;
}

// range(0): the kind; range(1): 1 for weights in DRAM, 0 in cache; range(2): threads (0: all); range(3): 1
// for the weight as stored (x W^T) instead of packed.
void BM_MatrixVector(benchmark::State& state)
{
    const auto kind = VectorKind(state.range(0));
    const bool dram = state.range(1) != 0, asStored = state.range(3) != 0;
    const VectorWeights& w = vectorWeights(kind, dram);
    const ThreadScope scope(state.range(2));
    const Array x = randomArray({1, kVectorColumns}, 21);
    const std::size_t copies = kind == VectorKind::twoBit ? w.twoBit.size() : w.packed.size();
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t i = next;
        next = next + 1 == copies ? 0 : next + 1;
        Array y = kind == VectorKind::twoBit
            ? quantizedMatmul(x, w.twoBit[i].w, w.twoBit[i].scales, w.twoBit[i].biases, true, 128, 2)
            : asStored ? matmul(x, transpose(w.stored[i]))
                       : matmul(x, w.packed[i]);
        benchmark::DoNotOptimize(y);
    }
    state.SetBytesProcessed(state.iterations() * weightBytes(kind));
}

// ---- dense products of 375 rows: OpenBLAS directly, and ArrayKit's with the weight packed or as stored ----

void BM_OpenBlasSgemm(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const ThreadScope scope(state.range(2));
    const Array x = randomArray({kFrames, k}, 1);
    const Array& w = weightsFor(n, k).dense;
    std::vector<float> y(static_cast<std::size_t>(kFrames * n));
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(kFrames), int(n), int(k), 1.0f, x.data<float>(),
            int(k), w.data<float>(), int(k), 0.0f, y.data(), int(n));
        benchmark::DoNotOptimize(y.data());
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

void BM_Matmul(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const ThreadScope scope(state.range(2));
    const Array x = randomArray({kFrames, k}, 1);
    const Array& w = weightsFor(n, k).dense;
    for (auto _ : state) {
        Array y = matmul(x, transpose(w));
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

void BM_PackedMatmul(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const ThreadScope scope(state.range(2));
    const Array x = randomArray({kFrames, k}, 1);
    const PackedWeights& w = packedFor(n, k);
    for (auto _ : state) {
        Array y = matmul(x, w);
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

void BM_QuantizedMatmul(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const Array x = randomArray({kFrames, k}, 1);
    const QuantizedWeights& w = weightsFor(n, k);
    for (auto _ : state) {
        Array y = quantizedMatmul(x, w.codes, w.scales, w.biases, true, 128, 2);
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

// A layer kept as base + residual planes: both in one pass (the flop count is that of one product).
void BM_QuantizedMatmulSum(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const Array x = randomArray({kFrames, k}, 1);
    const QuantizedWeights& base = weightsFor(n, k);
    const QuantizedWeights& residual = weightsFor(n, k);
    const std::vector<QuantizedPlane> planes {
        {base.codes, base.scales, base.biases}, {residual.codes, residual.scales, residual.biases}};
    for (auto _ : state) {
        Array y = quantizedMatmulSum(x, planes);
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

// ---- the convolution module's depthwise convolution and the attention ----

void BM_DepthwiseConv1d(benchmark::State& state)
{
    const Array x = astype(randomArray({1, kFrames, kWidth}, 6), Dtype::bfloat16);
    const Array w = astype(randomArray({kWidth, 9, 1}, 7), Dtype::bfloat16);
    for (auto _ : state) {
        Array y = conv1d(x, w, 1, 4, int(kWidth));
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * kWidth * 9));
}

// The speech encoder's first subsampling convolution: 3000 frames x 128 mel bins, one channel in, 256 out,
// 3 x 3, stride 2, with its bias and ReLU in the pass, in bfloat16.
void BM_SubsamplingConv(benchmark::State& state)
{
    const Array x = astype(randomArray({1, 3000, 128, 1}, 15), Dtype::bfloat16);
    const Array w = astype(randomArray({256, 3, 3, 1}, 16, -0.3f, 0.3f), Dtype::bfloat16);
    const Array b = astype(randomArray({256}, 17, -0.05f, 0.05f), Dtype::bfloat16);
    for (auto _ : state) {
        Array y = conv2d(x, w, {2, 2}, {1, 1}, 1, b, true);
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * 1500 * 64 * 256 * 9);
}

void BM_Attention(benchmark::State& state)
{
    const Shape shape {1, kHeads, kFrames, kHeadWidth};
    const Array q = astype(randomArray(shape, 8), Dtype::bfloat16);
    const Array k = astype(randomArray(shape, 9), Dtype::bfloat16);
    const Array v = astype(randomArray(shape, 10), Dtype::bfloat16);
    const Array mask = astype(randomArray({1, kHeads, kFrames, kFrames}, 11), Dtype::bfloat16);
    const float scale = 1.0f / std::sqrt(float(kHeadWidth));
    for (auto _ : state) {
        Array o = scaledDotProductAttention(q, k, v, scale, mask);
        benchmark::DoNotOptimize(o);
    }
    setFlops(state, 4.0 * double(kHeads * kFrames * kFrames * kHeadWidth));
}

// ---- the front end of 30 s of audio: framing as a strided view, window, FFT, power, mel, log, norm ----

struct FrontEndData {
    Array samples = randomArray({kSamples}, 12, -0.5f, 0.5f);
    Array window = randomArray({512}, 13, 0, 1);
    Array filters = randomArray({128, 257}, 14, 0, 0.01f);
};

Array powerSpectrum(const FrontEndData& d)
{
    const Array extended = pad(d.samples, {{256, 256}});
    const std::int64_t frames = kSamples / 160 + 1;
    const Array framed = asStrided(extended, {frames, 512}, {160, 1}, 0);
    return square(arraykit::abs(rfft(framed * d.window)));
}

void BM_FrontEndFft(benchmark::State& state)
{
    const FrontEndData d;
    for (auto _ : state) {
        Array power = powerSpectrum(d);
        benchmark::DoNotOptimize(power);
    }
    const double frames = double(kSamples / 160 + 1);
    setFlops(state, frames * 2.5 * 512 * 9); // the customary 5 N log2 N / 2 of a real FFT
}

void BM_FrontEndLogMel(benchmark::State& state)
{
    const FrontEndData d;
    const std::int64_t frames = kSamples / 160 + 1;
    for (auto _ : state) {
        const Array power = powerSpectrum(d);
        const Array mel = matmul(d.filters, transpose(power));
        const Array logMel = arraykit::log(mel + 5.9604645e-8);
        const Array mu = mean(logMel, {1}, true);
        const Array centred = logMel - mu;
        const Array deviation = arraykit::sqrt(sum(square(centred), {1}, true) / double(frames - 1));
        const Array features = astype(expandDims(transpose(centred / (deviation + 0.00001)), 0), Dtype::bfloat16);
        benchmark::DoNotOptimize(features);
    }
}

const std::pair<int, int> kDenseShapes[] = {{1024, 1024}, {4096, 1024}, {1024, 4096}};

// Registered shape by shape, so that each figure and its reference run side by side in time.
void registerBenchmarks()
{
    const auto add = [](const char* name, void (*function)(benchmark::State&), benchmark::TimeUnit unit) {
        return benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(unit)->MinTime(0.2);
    };
    const std::int64_t vectorBytes[]
        = {weightBytes(VectorKind::float32), weightBytes(VectorKind::float16), weightBytes(VectorKind::twoBit)};
    add("BM_MemoryRead", BM_MemoryRead, benchmark::kMicrosecond)->Args({kProbeBytes, 0});
    add("BM_MemoryRead", BM_MemoryRead, benchmark::kMicrosecond)->Args({kProbeBytes, 1});
    for (const std::int64_t bytes : vectorBytes)
        add("BM_MemoryRead", BM_MemoryRead, benchmark::kMicrosecond)->Args({bytes, 1});
    for (int kind = 0; kind < 4; ++kind) {
        add("BM_MatrixVector", BM_MatrixVector, benchmark::kMicrosecond)->Args({kind, 1, 0, 0});
        if (kind == int(VectorKind::twoBit))
            add("BM_PoolRead", BM_PoolRead, benchmark::kMicrosecond)->Args({weightBytes(VectorKind::twoBit)});
        if (kind != int(VectorKind::twoBit))
            add("BM_MatrixVector", BM_MatrixVector, benchmark::kMicrosecond)->Args({kind, 1, 0, 1});
        add("BM_MatrixVector", BM_MatrixVector, benchmark::kMicrosecond)->Args({kind, 0, 1, 0});
    }
    add("BM_MemoryRead", BM_MemoryRead, benchmark::kMicrosecond)->Args({kProbeBytes, 0});
    for (const auto& [n, k] : kDenseShapes) {
        for (const int threads : {1, 0}) {
            add("BM_OpenBlasSgemm", BM_OpenBlasSgemm, benchmark::kMillisecond)->Args({n, k, threads});
            add("BM_PackedMatmul", BM_PackedMatmul, benchmark::kMillisecond)->Args({n, k, threads});
            add("BM_Matmul", BM_Matmul, benchmark::kMillisecond)->Args({n, k, threads});
        }
        add("BM_QuantizedMatmul", BM_QuantizedMatmul, benchmark::kMillisecond)->Args({n, k});
    }
    add("BM_QuantizedMatmulSum", BM_QuantizedMatmulSum, benchmark::kMillisecond)->Args({4096, 1024});
    add("BM_DepthwiseConv1d", BM_DepthwiseConv1d, benchmark::kMillisecond);
    add("BM_SubsamplingConv", BM_SubsamplingConv, benchmark::kMillisecond);
    add("BM_Attention", BM_Attention, benchmark::kMillisecond);
    add("BM_FrontEndFft", BM_FrontEndFft, benchmark::kMillisecond);
    add("BM_FrontEndLogMel", BM_FrontEndLogMel, benchmark::kMillisecond);
}

// The best and the median of each benchmark's repetitions, for the summary; the console shows the
// aggregates only.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double seconds = 0; // per iteration
        double gflops = 0;
        double bytesPerSecond = 0;
    };
    struct Figures {
        Figure best, median;
    };
    std::map<std::string, Figures> figures;
    std::map<std::string, std::vector<Figure>> repetitions;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
                continue;
            }
            if (run.repetitions <= 1)
                shown.push_back(run);
            if (run.error_occurred)
                continue;
            Figure f;
            f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (const auto it = run.counters.find("GFLOP/s"); it != run.counters.end())
                f.gflops = it->second.value;
            if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                f.bytesPerSecond = it->second.value;
            const std::string name
                = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            auto& list = repetitions[name];
            list.push_back(f);
            std::vector<Figure> sorted = list;
            std::sort(
                sorted.begin(), sorted.end(), [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
            figures[name] = {sorted.front(), sorted[(sorted.size() - 1) / 2]};
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
};

std::string loadAverage()
{
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f)
        return "unknown";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!read)
        return "unknown";
    std::string s(text);
    std::size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = s.find(' ', end + (field ? 1 : 0));
    return s.substr(0, end);
}

void printSummary(const SummaryReporter& reporter, const std::string& blasChoice)
{
    const auto get = [&](const std::string& name) -> std::optional<SummaryReporter::Figures> {
        const auto it = reporter.figures.find(name);
        if (it == reporter.figures.end())
            return std::nullopt;
        return it->second;
    };
    const auto met = [](double ratio, double goal) { return ratio >= goal ? "met" : "NOT MET"; };
    std::printf("\nArrayKit summary (%s kernels, %d threads, OpenBLAS core %s), load average at the end %s\n",
        detail::kernels().name, threadCount(), openblas_get_corename(), loadAverage().c_str());
    std::printf("%s", blasChoice.c_str());
    std::printf("Figures: best / median of the repetitions.\n");

    // The floor: the bytes of the weights at the read rate of all threads, measured before and after the
    // products; the lower of the two rates (the slower moment of the machine) gives the higher floor.
    const std::string allRead = "BM_MemoryRead/" + std::to_string(kProbeBytes) + "/0";
    const auto probe = get(allRead);
    if (probe) {
        const auto& runs = reporter.repetitions.at(allRead);
        double lowest = runs.front().bytesPerSecond, highest = lowest;
        for (const auto& r : runs) {
            lowest = std::min(lowest, r.bytesPerSecond);
            highest = std::max(highest, r.bytesPerSecond);
        }
        std::printf("\nDRAM read rate, all threads, 512 MB: %.1f GB/s (median; %.1f to %.1f over %zu runs)\n",
            probe->median.bytesPerSecond * 1e-9, lowest * 1e-9, highest * 1e-9, runs.size());
        if (const auto one = get("BM_MemoryRead/" + std::to_string(kProbeBytes) + "/1"))
            std::printf("DRAM read rate, one thread: %.1f GB/s\n", one->median.bytesPerSecond * 1e-9);
        // The floor at the best read rate seen (the least disturbed moment) is the one to meet; the
        // ratio is taken best against best and median against median.
        const double rate = highest;
        std::printf(
            "\nMatrix-vector, one row x [%lld x %lld]^T, weights in DRAM, all threads (goal: floor / time >= 0.80)\n",
            static_cast<long long>(kVectorRows), static_cast<long long>(kVectorColumns));
        std::printf("  floor at the best read rate, %.1f GB/s; ratios floor / time, best and median\n", rate * 1e-9);
        std::printf("  %-9s %9s %10s %21s %13s %21s\n", "weights", "MB", "floor us", "packed us best/med",
            "ratio best/med", "as stored us best/med");
        for (int kind = 0; kind < 4; ++kind) {
            const double bytes = double(weightBytes(VectorKind(kind)));
            const double floor = bytes / rate;
            const std::string base = "BM_MatrixVector/" + std::to_string(kind) + "/1/0/";
            const auto packed = get(base + "0");
            const auto stored = get(base + "1");
            if (!packed)
                continue;
            const double ratio = floor / packed->best.seconds;
            const double medianRatio = bytes / probe->median.bytesPerSecond / packed->median.seconds;
            std::printf("  %-9s %9.2f %10.1f %10.1f /%9.1f %6.2f /%5.2f", kKindNames[kind], bytes / 1e6, floor * 1e6,
                packed->best.seconds * 1e6, packed->median.seconds * 1e6, ratio, medianRatio);
            if (stored)
                std::printf(" %10.1f /%9.1f", stored->best.seconds * 1e6, stored->median.seconds * 1e6);
            else
                std::printf(" %21s", "(codes as stored)");
            std::printf("  %s\n", met(ratio, 0.8));
        }
        // A weight this small is read in a few microseconds, so the pool's hand-off and the threads'
        // first misses weigh: plain reading of the same bytes shows what is within reach at this size.
        const std::int64_t small = weightBytes(VectorKind::twoBit);
        if (const auto pool = get("BM_PoolRead/" + std::to_string(small))) {
            const double floor = double(small) / rate;
            std::printf(
                "  the 2-bit weights' %.2f MB only read from DRAM by all threads in one hand-off: %.1f / %.1f us"
                " (floor / time %.2f / %.2f)\n",
                double(small) / 1e6, pool->best.seconds * 1e6, pool->median.seconds * 1e6, floor / pool->best.seconds,
                double(small) / probe->median.bytesPerSecond / pool->median.seconds);
        }
    }
    std::printf("\nMatrix-vector in cache, one thread, against one thread reading the same bytes from cache\n");
    std::printf("(the ggml library is not available on this machine, so its in-cache figures are not measured here)\n");
    for (int kind = 0; kind < 4; ++kind) {
        const auto product = get("BM_MatrixVector/" + std::to_string(kind) + "/0/1/0");
        const auto read = get("BM_MemoryRead/" + std::to_string(weightBytes(VectorKind(kind))) + "/1");
        if (!product || !read)
            continue;
        const double bytes = double(weightBytes(VectorKind(kind)));
        std::printf("  %-9s %8.1f us (median %8.1f) = %6.1f GB/s of weights; read rate %6.1f GB/s; ratio %.2f\n",
            kKindNames[kind], product->best.seconds * 1e6, product->median.seconds * 1e6,
            bytes / product->median.seconds * 1e-9, read->median.bytesPerSecond * 1e-9,
            bytes / product->median.seconds / read->median.bytesPerSecond);
    }

    std::printf(
        "\nDense products of %lld rows, float32, vs OpenBLAS core %s (goal: >= 0.90 on one thread and on all)\n",
        static_cast<long long>(kFrames), openblas_get_corename());
    for (const auto& [n, k] : kDenseShapes) {
        const std::string shape = std::to_string(n) + "/" + std::to_string(k);
        for (const int threads : {1, 0}) {
            const std::string suffix = shape + "/" + std::to_string(threads);
            const auto blas = get("BM_OpenBlasSgemm/" + suffix);
            const auto packed = get("BM_PackedMatmul/" + suffix);
            const auto stored = get("BM_Matmul/" + suffix);
            if (!blas || !packed)
                continue;
            const double ratio = packed->median.gflops / blas->median.gflops;
            std::printf("  N/K %-9s %-11s packed %6.1f / %6.1f GF/s  OpenBLAS %6.1f / %6.1f  ratio %5.2f  %s",
                shape.c_str(), threads == 1 ? "one thread" : "all threads", packed->best.gflops, packed->median.gflops,
                blas->best.gflops, blas->median.gflops, ratio, met(ratio, 0.9));
            if (stored)
                std::printf("   (as stored: %6.1f / %6.1f, ratio %.2f)", stored->best.gflops, stored->median.gflops,
                    stored->median.gflops / blas->median.gflops);
            std::printf("\n");
        }
        const auto dense = get("BM_Matmul/" + shape + "/0");
        if (const auto quantized = get("BM_QuantizedMatmul/" + shape); quantized && dense) {
            const double ratio = quantized->median.gflops / dense->median.gflops;
            std::printf(
                "  N/K %-9s 2-bit %6.1f / %6.1f GF/s vs dense as stored %6.1f / %6.1f  ratio %5.2f  goal >= 1.00  %s\n",
                shape.c_str(), quantized->best.gflops, quantized->median.gflops, dense->best.gflops,
                dense->median.gflops, ratio, met(ratio, 1.0));
        }
    }
    const auto single = get("BM_QuantizedMatmul/4096/1024"), both = get("BM_QuantizedMatmulSum/4096/1024");
    if (single && both)
        std::printf("two planes in one pass N/K 4096/1024  %8.3f ms vs two products %8.3f ms (medians)\n",
            both->median.seconds * 1e3, 2 * single->median.seconds * 1e3);
    const auto timed = [](const char* what, const auto& figure) {
        if (figure)
            std::printf("%-36s %8.3f / %8.3f ms  %7.1f GF/s\n", what, figure->best.seconds * 1e3,
                figure->median.seconds * 1e3, figure->median.gflops);
    };
    timed("depthwise conv1d [1,375,1024] k 9", get("BM_DepthwiseConv1d"));
    timed("first subsampling conv, bias, ReLU", get("BM_SubsamplingConv"));
    timed("attention 8 x 375 x 128 with mask", get("BM_Attention"));
    timed("FFT framing + power of 30 s", get("BM_FrontEndFft"));
    if (const auto logMel = get("BM_FrontEndLogMel"))
        std::printf("%-36s %8.3f / %8.3f ms  goal < 30 ms  %s\n", "front end of 30 s (to bfloat16)",
            logMel->best.seconds * 1e3, logMel->median.seconds * 1e3,
            logMel->median.seconds < 0.030 ? "met" : "NOT MET");
}

// ---- choosing OpenBLAS's kernels ----

double secondsOf(const std::function<void()>& body, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Run in a child started with OPENBLAS_CORETYPE set: checks sgemm (one thread and all) and sgemv against a
// plain loop, then prints "<core> ok <GF/s one thread> <GF/s all>" or "<core> wrong <what>".
int probeOpenBlas()
{
    const std::int64_t m = kFrames, n = 4096, k = 1024;
    const std::vector<float> x = randomArray({m, k}, 31).toVector<float>();
    const std::vector<float> w = randomArray({n, k}, 32).toVector<float>();
    std::vector<float> y(std::size_t(m * n));
    const auto wrong = [&](std::int64_t rows) -> std::optional<std::string> {
        for (std::int64_t i = 0; i<rows; i += rows> 1 ? 7 : 1)
            for (std::int64_t j = 0; j < n; j += 5) {
                double s = 0, magnitude = 0;
                for (std::int64_t t = 0; t < k; ++t) {
                    const double p = double(x[std::size_t(i * k + t)]) * w[std::size_t(j * k + t)];
                    s += p;
                    magnitude += std::fabs(p);
                }
                if (!(std::fabs(y[std::size_t(i * n + j)] - s) <= 1e-5 * magnitude + 1e-30))
                    return "element (" + std::to_string(i) + ", " + std::to_string(j) + ") is "
                        + std::to_string(y[std::size_t(i * n + j)]) + ", expected " + std::to_string(s);
            }
        return std::nullopt;
    };
    const auto gemm = [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(m), int(n), int(k), 1.0f, x.data(), int(k), w.data(),
            int(k), 0.0f, y.data(), int(n));
    };
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    double gflops[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        openblas_set_num_threads(pass == 0 ? 1 : hardware);
        std::fill(y.begin(), y.end(), 0.0f);
        gemm();
        if (const auto fault = wrong(m)) {
            std::printf("%s wrong sgemm on %s: %s\n", openblas_get_corename(), pass == 0 ? "one thread" : "all threads",
                fault->c_str());
            return 0;
        }
        gflops[pass] = 2.0 * double(m * n * k) * 1e-9 / secondsOf(gemm, 5);
    }
    std::fill(y.begin(), y.end(), 0.0f);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, int(n), int(k), 1.0f, w.data(), int(k), x.data(), 1, 0.0f, y.data(), 1);
    std::vector<float> row(y.begin(), y.begin() + n);
    std::fill(y.begin(), y.end(), 0.0f);
    std::copy(row.begin(), row.end(), y.begin());
    if (const auto fault = wrong(1)) {
        std::printf("%s wrong sgemv: %s\n", openblas_get_corename(), fault->c_str());
        return 0;
    }
    std::printf("%s ok %.1f %.1f\n", openblas_get_corename(), gflops[0], gflops[1]);
    return 0;
}

// Probes each kernel family in a child, then starts this program again with the fastest correct one (by
// its one-thread speed, where the kernels differ; the threaded figure follows). Returns only when the
// choice is already made (or set by hand); the text describes it for the summary.
std::string chooseOpenBlas(char** argv)
{
    if (const char* made = std::getenv("TOLLVANE_BENCH_OPENBLAS_CHOICE"))
        return made;
    if (std::getenv("OPENBLAS_CORETYPE"))
        return std::string("OpenBLAS kernels set by hand: OPENBLAS_CORETYPE=") + std::getenv("OPENBLAS_CORETYPE")
            + "\n";
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "OpenBLAS kernels: the default (this program's path is unknown, so no others were tried)\n";
    std::string text = "OpenBLAS kernel families tried (each checked against a plain loop first):\n";
    std::set<std::string> seen;
    std::string best;
    double bestSpeed = 0;
    for (const char* core : {"", "Haswell", "Zen", "SkylakeX", "Cooperlake", "SapphireRapids", "Sandybridge"}) {
        const std::string command
            = (*core ? std::string("OPENBLAS_CORETYPE=") + core + " " : std::string("env -u OPENBLAS_CORETYPE ")) + "'"
            + self + "' --openblas-probe 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            continue;
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        const int status = pclose(pipe);
        const std::string asked = *core ? core : "(default)";
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        const bool crashed = (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128));
        if (crashed || !WIFEXITED(status) || output.empty()) {
            text += "  " + asked + ": faulted ("
                + (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1))
                + "), not used\n";
            continue;
        }
        const std::string line = output.substr(output.rfind('\n') == std::string::npos ? 0 : output.rfind('\n') + 1);
        char name[64] = {}, verdict[16] = {};
        double one = 0, all = 0;
        if (std::sscanf(line.c_str(), "%63s %15s %lf %lf", name, verdict, &one, &all) < 2) {
            text += "  " + asked + ": no result (" + line + "), not used\n";
            continue;
        }
        if (seen.count(name)) {
            text += "  " + asked + ": OpenBLAS runs " + name
                + (std::strcmp(name, core) == 0 ? "" : " (this family is not offered for this processor)")
                + ", tried already\n";
            continue;
        }
        seen.insert(name);
        if (std::strcmp(verdict, "ok") != 0) {
            text += "  " + asked + ": computes WRONG results (" + line + "), not used\n";
            continue;
        }
        char figures[128];
        std::snprintf(
            figures, sizeof figures, "%s: right, %.1f GF/s one thread, %.1f GF/s all threads\n", name, one, all);
        text += "  " + asked + " -> " + figures;
        if (one > bestSpeed) {
            bestSpeed = one;
            best = *core ? core : "";
        }
    }
    text += best.empty() ? "  chosen: the default\n" : "  chosen: " + best + "\n";
    setenv("TOLLVANE_BENCH_OPENBLAS_CHOICE", text.c_str(), 1);
    if (!best.empty())
        setenv("OPENBLAS_CORETYPE", best.c_str(), 1);
    execv(self, argv);
    std::perror("execv");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--openblas-probe") == 0)
        return probeOpenBlas();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::string(argv[i]).rfind("--benchmark_list_tests", 0) == 0;
    const std::string blasChoice = listing ? std::string() : chooseOpenBlas(argv);
    // Five repetitions by default, summarised by their best and median: the figures are meant to be
    // compared, and one slow run on a busy machine should not decide a ratio.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    std::string repetitionsFlag = "--benchmark_repetitions=5";
    if (!repetitionsGiven)
        args.push_back(repetitionsFlag.data());
    int count = int(args.size());
    registerBenchmarks();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    // ARRAYKIT_THREADS=n runs with n threads (default: every hardware thread).
    if (const char* threads = std::getenv("ARRAYKIT_THREADS"))
        setThreadCount(std::atoi(threads));
    std::printf("load average at the start %s\n", loadAverage().c_str());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, blasChoice);
    benchmark::Shutdown();
    return 0;
}
