// ArrayKit on the speech model's shapes (width 1024, 375 frames for 30 s, 8 heads of 128, depthwise
// kernel 9), each figure beside the reference it is judged by, measured in the same run:
//   dense product vs OpenBLAS's own sgemm on the same shape (goal: at least 90 %),
//   2-bit quantized product vs the dense float32 product of the same matrix (goal: not slower),
//   depthwise convolution, attention, and the FFT front end of 30 s of 16 kHz audio (goal: under 30 ms).
#include "packages/ArrayKit/ArrayKit.h"
#include "packages/ArrayKit/detail/Kernels.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace arraykit;

namespace {

constexpr std::int64_t kFrames = 375; // encoder frames of 30 s
constexpr std::int64_t kWidth = 1024;
constexpr std::int64_t kHeads = 8, kHeadWidth = 128;
constexpr std::int64_t kSamples = 30 * 16000;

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

Array randomCodes(std::int64_t rows, std::int64_t cols, std::uint32_t seed)
{
    std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * cols / 16));
    std::uint32_t state = seed;
    for (auto& w : words) {
        state = state * 1664525u + 1013904223u;
        w = state;
    }
    return Array::fromVector(std::move(words), {rows, cols / 16});
}

void setFlops(benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOP/s"]
        = benchmark::Counter(flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- dense products: OpenBLAS directly, and through matmul ----

void BM_OpenBlasSgemm(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const Array x = randomArray({kFrames, k}, 1), w = randomArray({n, k}, 2);
    std::vector<float> y(static_cast<std::size_t>(kFrames * n));
    threadCount();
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
    const Array x = randomArray({kFrames, k}, 1), w = randomArray({n, k}, 2);
    for (auto _ : state) {
        Array y = matmul(x, transpose(w));
        evaluate({y});
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * n * k));
}

void BM_QuantizedMatmul(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const Array x = randomArray({kFrames, k}, 1);
    const Array codes = randomCodes(n, k, 3);
    const Array scales = randomArray({n, k / 128}, 4, 0.001f, 0.01f), biases = randomArray({n, k / 128}, 5, -0.02f, 0);
    for (auto _ : state) {
        Array y = quantizedMatmul(x, codes, scales, biases, true, 128, 2);
        evaluate({y});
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
        evaluate({y});
        benchmark::DoNotOptimize(y);
    }
    setFlops(state, 2.0 * double(kFrames * kWidth * 9));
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
        evaluate({o});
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
        evaluate({power});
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
        evaluate({features});
        benchmark::DoNotOptimize(features);
    }
}

BENCHMARK(BM_OpenBlasSgemm)
    ->Args({1024, 1024})
    ->Args({4096, 1024})
    ->Args({1024, 4096})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matmul)
    ->Args({1024, 1024})
    ->Args({4096, 1024})
    ->Args({1024, 4096})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizedMatmul)
    ->Args({1024, 1024})
    ->Args({4096, 1024})
    ->Args({1024, 4096})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthwiseConv1d)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Attention)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEndFft)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEndLogMel)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each run's time and GFLOP/s for the summary of ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double milliseconds = 0;
        double gflops = 0;
    };
    std::map<std::string, Figure> figures;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Figure f;
            f.milliseconds = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            const auto it = run.counters.find("GFLOP/s");
            if (it != run.counters.end())
                f.gflops = it->second.value;
            figures[run.benchmark_name()] = f;
        }
    }
};

void printSummary(const SummaryReporter& reporter)
{
    const auto get = [&](const std::string& name) {
        const auto it = reporter.figures.find(name);
        return it == reporter.figures.end() ? SummaryReporter::Figure {} : it->second;
    };
    std::printf("\nArrayKit summary (%s kernels, %d threads, OpenBLAS core %s)\n", detail::kernels().name,
        threadCount(), openblas_get_corename());
    std::printf("%-34s %10s %10s %10s %8s  %s\n", "product (M = 375)", "ArrayKit", "reference", "ratio", "goal", "");
    for (const char* shape : {"1024/1024", "4096/1024", "1024/4096"}) {
        const auto blas = get(std::string("BM_OpenBlasSgemm/") + shape + "/real_time");
        const auto dense = get(std::string("BM_Matmul/") + shape + "/real_time");
        const auto quantized = get(std::string("BM_QuantizedMatmul/") + shape + "/real_time");
        const double denseRatio = blas.gflops > 0 ? dense.gflops / blas.gflops : 0;
        const double quantizedRatio = dense.gflops > 0 ? quantized.gflops / dense.gflops : 0;
        std::printf("dense N/K %-24s %7.1f GF %7.1f GF %9.2f %8s  %s\n", shape, dense.gflops, blas.gflops, denseRatio,
            ">= 0.90", denseRatio >= 0.9 ? "met" : "NOT MET");
        std::printf("2-bit quantized N/K %-14s %7.1f GF %7.1f GF %9.2f %8s  %s\n", shape, quantized.gflops,
            dense.gflops, quantizedRatio, ">= 1.00", quantizedRatio >= 1.0 ? "met" : "NOT MET");
    }
    const auto conv = get("BM_DepthwiseConv1d/real_time");
    const auto attention = get("BM_Attention/real_time");
    const auto fft = get("BM_FrontEndFft/real_time");
    const auto logMel = get("BM_FrontEndLogMel/real_time");
    std::printf("depthwise conv1d [1,375,1024] k 9  %7.3f ms %7.1f GF\n", conv.milliseconds, conv.gflops);
    std::printf("attention 8 x 375 x 128 with mask  %7.3f ms %7.1f GF\n", attention.milliseconds, attention.gflops);
    std::printf("FFT framing + power of 30 s        %7.3f ms %7.1f GF\n", fft.milliseconds, fft.gflops);
    std::printf("front end of 30 s (to bfloat16)    %7.3f ms   goal < 30 ms  %s\n", logMel.milliseconds,
        logMel.milliseconds > 0 && logMel.milliseconds < 30 ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // ARRAYKIT_THREADS=n runs with n threads (default: every hardware thread).
    if (const char* threads = std::getenv("ARRAYKIT_THREADS"))
        setThreadCount(std::atoi(threads));
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
