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
#include <optional>
#include <set>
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

void setFlops(benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOP/s"]
        = benchmark::Counter(flopsPerIteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- dense products: OpenBLAS directly, and through matmul ----

void BM_OpenBlasSgemm(benchmark::State& state)
{
    const std::int64_t n = state.range(0), k = state.range(1);
    const Array x = randomArray({kFrames, k}, 1);
    const Array& w = weightsFor(n, k).dense;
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
    const Array x = randomArray({kFrames, k}, 1);
    const Array& w = weightsFor(n, k).dense;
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
    const QuantizedWeights& w = weightsFor(n, k);
    for (auto _ : state) {
        Array y = quantizedMatmul(x, w.codes, w.scales, w.biases, true, 128, 2);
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

// Registered shape by shape, so that each figure and its reference run side by side in time.
void registerBenchmarks()
{
    const auto add = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    for (const auto& [n, k] : {std::pair<int, int> {1024, 1024}, {4096, 1024}, {1024, 4096}}) {
        add("BM_OpenBlasSgemm", BM_OpenBlasSgemm)->Args({n, k});
        add("BM_Matmul", BM_Matmul)->Args({n, k});
        add("BM_QuantizedMatmul", BM_QuantizedMatmul)->Args({n, k});
    }
    add("BM_DepthwiseConv1d", BM_DepthwiseConv1d);
    add("BM_Attention", BM_Attention);
    add("BM_FrontEndFft", BM_FrontEndFft);
    add("BM_FrontEndLogMel", BM_FrontEndLogMel);
}

// Keeps each run's time and GFLOP/s for the summary of ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double milliseconds = 0;
        double gflops = 0;
    };
    std::map<std::string, Figure> figures;
    std::set<std::string> medians;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // The median of the repetitions when there are several, else the single run.
            const std::string name = run.run_name.str();
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median")
                    continue;
                medians.insert(name);
            } else if (medians.count(name)) {
                continue;
            }
            Figure f;
            f.milliseconds = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            const auto it = run.counters.find("GFLOP/s");
            if (it != run.counters.end())
                f.gflops = it->second.value;
            figures[name] = f;
        }
    }
};

void printSummary(const SummaryReporter& reporter)
{
    const auto get = [&](const std::string& name) {
        const auto it = reporter.figures.find(name + "/real_time");
        return it == reporter.figures.end() ? std::optional<SummaryReporter::Figure>() : it->second;
    };
    std::printf("\nArrayKit summary (%s kernels, %d threads, OpenBLAS core %s)\n", detail::kernels().name,
        threadCount(), openblas_get_corename());
    const auto ratioLine
        = [](const char* what, const char* shape, const auto& mine, const auto& reference, double goal) {
              if (!mine || !reference)
                  return;
              const double ratio = mine->gflops / reference->gflops;
              std::printf("%-16s N/K %-10s %7.1f GF/s vs %7.1f GF/s  ratio %5.2f  goal >= %.2f  %s\n", what, shape,
                  mine->gflops, reference->gflops, ratio, goal, ratio >= goal ? "met" : "NOT MET");
          };
    for (const char* shape : {"1024/1024", "4096/1024", "1024/4096"}) {
        const auto blas = get(std::string("BM_OpenBlasSgemm/") + shape);
        const auto dense = get(std::string("BM_Matmul/") + shape);
        const auto quantized = get(std::string("BM_QuantizedMatmul/") + shape);
        ratioLine("dense/OpenBLAS", shape, dense, blas, 0.9);
        ratioLine("2-bit/dense", shape, quantized, dense, 1.0);
    }
    const auto timed = [](const char* what, const auto& figure) {
        if (figure)
            std::printf("%-36s %8.3f ms  %7.1f GF/s\n", what, figure->milliseconds, figure->gflops);
    };
    timed("depthwise conv1d [1,375,1024] k 9", get("BM_DepthwiseConv1d"));
    timed("attention 8 x 375 x 128 with mask", get("BM_Attention"));
    timed("FFT framing + power of 30 s", get("BM_FrontEndFft"));
    if (const auto logMel = get("BM_FrontEndLogMel"))
        std::printf("%-36s %8.3f ms  goal < 30 ms  %s\n", "front end of 30 s (to bfloat16)", logMel->milliseconds,
            logMel->milliseconds < 30 ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    // Three repetitions by default, summarised by their median: the figures are meant to be compared, and
    // one slow run on a busy machine should not decide a ratio.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    std::string repetitionsFlag = "--benchmark_repetitions=3";
    std::string aggregatesFlag = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.push_back(repetitionsFlag.data());
        args.push_back(aggregatesFlag.data());
    }
    int count = int(args.size());
    registerBenchmarks();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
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
