// The in-house model at full size on random weights: 30 s of 16 kHz audio through the front end, the
// 24-block encoder and the greedy decoder, built through the real container, weight loader and packed
// layers. Prints the real-time factor (goal: at most 0.04), the encoder's achieved GFLOP/s and, measured
// in the same run on the same machine, ArrayKit's and OpenBLAS's dense float32 products on the encoder's
// largest shape, then where an encoder block spends its time. The weights are generated here, never stored.
//
//   bench_klavon [--runs N] [--threads N]
#include "packages/ArrayKit/ArrayKit.h"
#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"
#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"
#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"
#include "packages/KlavonKit/KlavonMLX/WeightLoader.h"

#include <QFile>
#include <algorithm>
#include <cblas.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace klavon;
using namespace arraykit;
namespace fx = klavon::fixtures;

namespace {

constexpr double kSeconds = 30.0;
constexpr std::int64_t kSamples = std::int64_t(kSeconds) * 16000;

// Weights and audio from the standard engine: reproducible, no stored data.
class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_engine(seed)
    {
    }
    std::uint32_t next() { return std::uint32_t(m_engine()); }
    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_engine); }

private:
    std::mt19937 m_engine;
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double timed(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return seconds(std::chrono::steady_clock::now() - start);
}

// The best and the median of several runs.
struct Timing {
    double best = 0;
    double median = 0;
};

Timing repeat(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timed(body));
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().trimmed().split(' ').mid(0, 3).join(' ').toStdString();
}

// A five-value record of random signs and residual bits; lo about `lo`, hi about twice that.
QByteArray randomFiveValue(std::int64_t rows, std::int64_t cols, float lo, Random& random)
{
    const auto& tables = FiveValueRecord::Tables::shared();
    const std::int64_t rowBytes = (cols + 4) / 5, tail = cols % 5, whole = tail ? rowBytes - 1 : rowBytes;
    QByteArray plane(qsizetype(rows * rowBytes), Qt::Uninitialized);
    std::int64_t nnz = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        auto* row = reinterpret_cast<std::uint8_t*>(plane.data() + r * rowBytes);
        for (std::int64_t b = 0; b < rowBytes; ++b)
            row[b] = std::uint8_t(random.next() % 243);
        for (std::int64_t b = 0; b < whole; ++b)
            nnz += tables.nonzeroPerByte[row[b]];
        for (std::int64_t i = 0; i < tail; ++i)
            nnz += tables.trits[std::size_t(5 * row[whole] + i)] != 1;
    }
    QByteArray residual(qsizetype((nnz + 7) / 8), Qt::Uninitialized);
    for (char& b : residual)
        b = char(random.next() >> 24);
    std::vector<float> scales;
    for (std::int64_t r = 0; r < rows; ++r)
        scales.push_back(lo * random.uniform(0.8f, 1.2f));
    for (std::int64_t r = 0; r < rows; ++r)
        scales.push_back(scales[std::size_t(r)] * random.uniform(1.8f, 2.2f));
    return plane + residual + fx::fp16Record(scales);
}

std::vector<float> uniform(std::int64_t count, float low, float high, Random& random)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& v : values)
        v = random.uniform(low, high);
    return values;
}

// Every record the standard model expects, shaped as it expects, with values of a plausible size. The
// joint head's bias favours duration 1, so the decoder takes about one step per encoder frame (the
// trained model, which skips over blanks with longer durations, takes fewer).
QByteArray randomContainer(const KlavonConfig& c)
{
    Random random(2024);
    fx::ContainerBuilder builder;
    const std::int64_t w = c.encoderWidth, ch = c.subsamplingChannels, p = c.predictionWidth, ff = 4 * w;
    const std::int64_t joint = p, outputs = c.jointOutputs();
    auto floats = [&](const QString& name, const KlavonShape& shape, float low, float high) {
        std::int64_t count = 1;
        for (std::int64_t e : shape)
            count *= e;
        builder.addFloats(name, shape, uniform(count, low, high, random));
    };
    auto fiveValue = [&](const QString& name, std::int64_t rows, std::int64_t cols) {
        builder.add(name, QStringLiteral("five_value"), {rows, cols},
            randomFiveValue(rows, cols, 0.7f / std::sqrt(float(cols)), random));
    };
    for (int k : {0, 2, 5})
        floats(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k), {ch, 1, 3, 3}, -0.3f, 0.3f);
    for (int k : {3, 6})
        floats(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k), {ch, ch, 1, 1}, -0.1f, 0.1f);
    for (int k : {0, 2, 3, 5, 6})
        floats(QStringLiteral("encoder.subsampling.layers.%1.bias").arg(k), {ch}, -0.05f, 0.05f);
    floats("encoder.subsampling.linear.weight", {w, ch * 16}, -0.03f, 0.03f);
    floats("encoder.subsampling.linear.bias", {w}, -0.05f, 0.05f);
    for (int i = 0; i < int(c.blocks); ++i) {
        const QString b = QStringLiteral("encoder.layers.%1.").arg(i);
        fiveValue(b + "feed_forward1.linear1", ff, w);
        fiveValue(b + "feed_forward1.linear2", w, ff);
        fiveValue(b + "feed_forward2.linear1", ff, w);
        fiveValue(b + "feed_forward2.linear2", w, ff);
        for (const char* leaf : {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj",
                 "self_attn.relative_k_proj"})
            fiveValue(b + leaf, w, w);
        fiveValue(b + "conv.pointwise_conv1", 2 * w, w);
        fiveValue(b + "conv.pointwise_conv2", w, w);
        floats(b + "self_attn.bias_u", {c.heads, w / c.heads}, -0.1f, 0.1f);
        floats(b + "self_attn.bias_v", {c.heads, w / c.heads}, -0.1f, 0.1f);
        floats(b + "conv.depthwise_conv.weight", {w, 1, c.convKernel}, -0.3f, 0.3f);
        floats(b + "conv.norm.weight", {w}, 0.9f, 1.1f);
        floats(b + "conv.norm.bias", {w}, -0.05f, 0.05f);
        floats(b + "conv.norm.running_mean", {w}, -0.05f, 0.05f);
        floats(b + "conv.norm.running_var", {w}, 0.5f, 1.5f);
        for (const QString& norm : WeightLoader::normNames()) {
            floats(b + norm + ".weight", {w}, 0.9f, 1.1f);
            floats(b + norm + ".bias", {w}, -0.05f, 0.05f);
        }
    }
    floats("decoder.embedding.weight", {c.vocabularySize + 1, p}, -1, 1);
    for (int l = 0; l < int(c.lstmLayers); ++l) {
        floats(QStringLiteral("decoder.lstm.weight_ih_l%1").arg(l), {4 * p, p}, -0.04f, 0.04f);
        floats(QStringLiteral("decoder.lstm.weight_hh_l%1").arg(l), {4 * p, p}, -0.04f, 0.04f);
        floats(QStringLiteral("decoder.lstm.bias_ih_l%1").arg(l), {4 * p}, -0.1f, 0.1f);
        floats(QStringLiteral("decoder.lstm.bias_hh_l%1").arg(l), {4 * p}, -0.1f, 0.1f);
    }
    floats("encoder_projector.weight", {joint, w}, -0.03f, 0.03f);
    floats("encoder_projector.bias", {joint}, -0.05f, 0.05f);
    floats("decoder.decoder_projector.weight", {joint, p}, -0.04f, 0.04f);
    floats("decoder.decoder_projector.bias", {joint}, -0.05f, 0.05f);
    floats("joint.head.weight", {outputs, joint}, -0.04f, 0.04f);
    std::vector<float> headBias = uniform(outputs, -0.1f, 0.1f, random);
    headBias[std::size_t(c.blank() + 1 + 1)] += 20.0f; // duration 1
    builder.addFloats("joint.head.bias", {outputs}, headBias);
    return builder.build();
}

// The multiply-adds of the encoder on t' frames (products and convolutions; norms and element-wise
// work left out), times two.
double encoderFlops(const KlavonConfig& c, std::int64_t featureFrames, std::int64_t frames)
{
    const double w = double(c.encoderWidth), ch = double(c.subsamplingChannels), t = double(frames);
    const double positions = 2 * t - 1, d = w / double(c.heads);
    double macs = 0;
    // Subsampling: conv0 over (time, mel), then two depthwise and pointwise pairs, each halving both axes.
    double time = double(featureFrames), mel = 128;
    auto halve = [](double n) { return std::floor((n + 2 - 3) / 2) + 1; };
    time = halve(time);
    mel = halve(mel);
    macs += time * mel * ch * 9;
    for (int i = 0; i < 2; ++i) {
        time = halve(time);
        mel = halve(mel);
        macs += time * mel * ch * 9 + time * mel * ch * ch;
    }
    macs += t * ch * mel * w;
    // Per block: two feed-forward modules, four projections (a fifth over the 2t' - 1 positions), the
    // pointwise and depthwise convolutions, and the attention's three products.
    // The position projection is made at load for inputs up to precomputedFrames and is not counted then.
    const double projection = frames <= ConformerEncoder::precomputedFrames ? 0 : positions * w * w;
    double block = 2 * (2 * t * w * 4 * w) + 4 * t * w * w + projection + t * w * 2 * w + t * w * w
        + t * w * double(c.convKernel) + double(c.heads) * (2 * t * t * d + t * positions * d);
    macs += double(c.blocks) * block;
    return 2 * macs;
}

// Seconds of each part of one block, on the block's real input.
void blockBreakdown(const ConformerBlock& b, const Array& x, const Array& posEmb)
{
    const Array n1 = b.normFF1.apply(x);
    const Array n2 = b.normAttention.apply(x);
    const Array n3 = b.normConv.apply(x);
    struct Part {
        const char* name;
        std::function<void()> body;
    };
    const Array q = b.attention.q->apply(n2);
    const std::int64_t t = x.dim(1), heads = b.attention.heads, d = x.dim(2) / heads;
    const Array qh = transpose(reshape(q, {1, t, heads, d}), {0, 2, 1, 3});
    const Array ph
        = swapaxes(transpose(reshape(b.attention.pos->apply(posEmb), {1, 2 * t - 1, heads, d}), {0, 2, 1, 3}), 2, 3);
    const Array gated = [&] {
        const std::vector<Array> halves = split(b.conv.pointwise1->apply(n3), 2, -1);
        return halves[0] * sigmoid(halves[1]);
    }();
    const std::vector<Part> parts {
        {"layer norm (one of five)", [&] { evaluate({b.normFF1.apply(x)}); }},
        {"feed-forward module (one of two)", [&] { evaluate({b.ff1.apply(n1)}); }},
        {"  its first packed product", [&] { evaluate({b.ff1.linear1->apply(n1)}); }},
        {"attention module", [&] { evaluate({b.attention.apply(n2, posEmb)}); }},
        {"  one 1024 x 1024 packed product", [&] { evaluate({b.attention.q->apply(n2)}); }},
        {"  position projection (2t'-1 rows, made at load)", [&] { evaluate({b.attention.pos->apply(posEmb)}); }},
        {"  position scores and shift", [&] { evaluate({RelPosAttention::relShift(matmul(qh, ph))}); }},
        {"  fused attention",
            [&] {
                const Array mask = zeros({1, heads, t, t}, x.dtype());
                evaluate({scaledDotProductAttention(qh, qh, qh, 0.088388346f, mask)});
            }},
        {"convolution module", [&] { evaluate({b.conv.apply(n3)}); }},
        {"  depthwise convolution",
            [&] {
                evaluate({conv1d(
                    gated, b.conv.depthwise, 1, int(b.conv.depthwise.dim(1) - 1) / 2, int(b.conv.depthwise.dim(0)))});
            }},
        {"whole block", [&] { evaluate({b.apply(x, posEmb)}); }},
    };
    std::printf("\none encoder block on the 30 s input, best of 5 (ms):\n");
    for (const Part& part : parts)
        std::printf("  %-40s %8.2f\n", part.name, 1e3 * repeat(5, part.body).best);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--threads") == 0)
            setThreadCount(std::atoi(argv[i + 1]));
    }
    const KlavonConfig& config = KlavonConfig::standard();
    std::printf("klavon full-size model on random weights, %g s of audio, %d threads, load average %s\n", kSeconds,
        threadCount(), loadAverage().c_str());

    std::shared_ptr<const KlavonContainer> container;
    const double generate = timed([&] {
        auto opened = KlavonContainer::fromData(randomContainer(config));
        if (!opened) {
            std::fprintf(stderr, "container: %s\n", opened.error().description().toUtf8().constData());
            std::exit(1);
        }
        container = opened.value();
    });
    std::printf("container: %zu records, %.1f MB, generated in %.2f s\n", container->tensors().size(),
        double(container->data().size()) / 1e6, generate);

    ConformerEncoder encoder;
    TDTDecoder decoder;
    const double load = timed([&] {
        const WeightLoader loader(container, config);
        auto names = loader.verifyNames();
        auto builtEncoder = loader.buildEncoder();
        auto builtDecoder = loader.buildDecoder();
        if (!names || !builtEncoder || !builtDecoder) {
            std::fprintf(stderr, "load failed\n");
            std::exit(1);
        }
        encoder = std::move(builtEncoder).value();
        decoder = std::move(builtDecoder).value();
    });
    container.reset();
    std::printf("weights verified and built in %.2f s\n", load);

    QStringList pieces;
    for (int i = 0; i < int(config.vocabularySize); ++i)
        pieces << QStringLiteral("\u2581w%1").arg(i);
    const KlavonVocabulary vocabulary(pieces);

    std::vector<float> samples(static_cast<std::size_t>(kSamples));
    Random noise(7);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i]
            = 0.2f * std::sin(float(i) * 0.07f) + 0.1f * std::sin(float(i) * 0.31f) + noise.uniform(-0.05f, 0.05f);

    Array features, encoded;
    const Timing frontEnd = repeat(runs, [&] { features = FrontEnd::logMel(samples); });
    const Timing encoding = repeat(runs, [&] {
        encoded = encoder.apply(features);
        evaluate({encoded});
    });
    QString text;
    const Timing decoding = repeat(runs, [&] { text = decoder.decode(encoded, vocabulary); });
    const std::int64_t frames = encoded.dim(1);

    // One decoder step on its own, to tell the per-step cost from the number of steps.
    const TDTDecoder::State state = decoder.initialState(encoded.dtype());
    const Array lastToken = Array::fromVector(std::vector<std::int32_t> {3}, {1});
    const Array frame = slice(encoded, 1, 0, 1);
    const Timing step = repeat(std::max(runs, 20), [&] {
        const TDTDecoder::Step s = decoder.step(frame, lastToken, state);
        evaluate({s.token, s.duration, s.state.hidden, s.state.cell});
    });

    const double flops = encoderFlops(config, features.dim(1), frames);
    const double total = frontEnd.best + encoding.best + decoding.best;

    Random gemmRandom(3);
    const Array x = Array::fromVector(uniform(frames * 1024, -1, 1, gemmRandom), {frames, 1024});
    const double gemmFlops = 2.0 * double(frames) * 4096 * 1024;
    const Timing packed = repeat(
        std::max(runs, 10), [&] { evaluate({encoder.layers[0].ff1.linear1->apply(astype(x, Dtype::bfloat16))}); });

    // Every piece is one word, so the words of the text count the tokens the decoder emitted.
    const qsizetype tokens = text.isEmpty() ? 0 : text.count(u' ') + 1;
    std::printf("\n%lld feature frames, %lld encoder frames, %lld tokens emitted\n",
        static_cast<long long>(features.dim(1)), static_cast<long long>(frames), static_cast<long long>(tokens));
    std::printf("%-44s %10s %10s\n", "stage (best / median of runs)", "best ms", "median ms");
    std::printf("%-44s %10.1f %10.1f\n", "front end", 1e3 * frontEnd.best, 1e3 * frontEnd.median);
    std::printf("%-44s %10.1f %10.1f\n", "encoder", 1e3 * encoding.best, 1e3 * encoding.median);
    std::printf("%-44s %10.1f %10.1f\n", "decoder (greedy, whole window)", 1e3 * decoding.best, 1e3 * decoding.median);
    std::printf("%-44s %10.3f %10.3f\n", "  one decoder step", 1e3 * step.best, 1e3 * step.median);
    std::printf("  decoder per encoder frame: %.3f ms\n", 1e3 * decoding.best / double(frames));
    std::printf("\nreal-time factor: %.4f (goal <= 0.04); median runs give %.4f\n", total / kSeconds,
        (frontEnd.median + encoding.median + decoding.median) / kSeconds);
    std::printf(
        "encoder: %.1f GFLOP in %.3f s = %.1f GFLOP/s\n", flops * 1e-9, encoding.best, flops * 1e-9 / encoding.best);
    std::printf("packed five-value product, same shape, bfloat16 in: %.1f GFLOP/s (median %.1f)\n",
        gemmFlops * 1e-9 / packed.best, gemmFlops * 1e-9 / packed.median);

    const Array posEmb = RelativePositions::embedding(frames, config.encoderWidth, encoded.dtype());
    Array blockInput;
    const Timing subsampling = repeat(runs, [&] { blockInput = encoder.subsampling.apply(features); });
    std::printf("\nsubsampling stage (best of %d): %.2f ms\n", runs, 1e3 * subsampling.best);
    {
        const Subsampling& sub = encoder.subsampling;
        const Array input = expandDims(features, -1);
        Array h1, h2, h3;
        const double conv0 = repeat(runs, [&] {
            h1 = conv2d(input, sub.conv0.weight, {2, 2}, {1, 1}, 1, sub.conv0.bias, true);
        }).best;
        const int channels = int(sub.depthwise[0].weight.dim(0));
        const double dw0 = repeat(runs, [&] {
            h2 = conv2d(h1, sub.depthwise[0].weight, {2, 2}, {1, 1}, channels, sub.depthwise[0].bias, false);
        }).best;
        const double pw0 = repeat(runs, [&] {
            h3 = conv2d(h2, sub.pointwise[0].weight, {1, 1}, {0, 0}, 1, sub.pointwise[0].bias, true);
        }).best;
        const double conv0Flops = 2.0 * double(h1.dim(1) * h1.dim(2) * h1.dim(3)) * 9;
        std::printf("  first convolution with its bias and ReLU %.2f ms (%.1f GFLOP/s), first depthwise with its bias "
                    "%.2f ms, first pointwise with bias and ReLU %.2f ms\n",
            1e3 * conv0, conv0Flops * 1e-9 / conv0, 1e3 * dw0, 1e3 * pw0);
    }
    // The subsampling's products go through OpenBLAS, whose idle threads spin for a while afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    blockBreakdown(encoder.layers[0], blockInput, posEmb);

    // The references, measured last: ArrayKit's dense float32 product on the feed-forward shape, then
    // OpenBLAS's.
    const Array wDense = Array::fromVector(uniform(4096 * 1024, -1, 1, gemmRandom), {4096, 1024});
    const Timing gemm = repeat(std::max(runs, 10), [&] { evaluate({matmul(x, transpose(wDense))}); });
    std::printf("\nArrayKit dense float32 product [%lld x 1024] x [1024 x 4096]: %.1f GFLOP/s (median %.1f)\n",
        static_cast<long long>(frames), gemmFlops * 1e-9 / gemm.best, gemmFlops * 1e-9 / gemm.median);
    std::printf("encoder / dense product: %.2f\n", (flops / encoding.best) / (gemmFlops / gemm.best));
    // OpenBLAS on the same product, last of all: its threads spin on for a while after it.
    const std::vector<float> xs = contiguous(astype(x, Dtype::float32)).toVector<float>();
    const std::vector<float> ws = wDense.toVector<float>();
    std::vector<float> ys(std::size_t(frames * 4096));
    const Timing blas = repeat(std::max(runs, 10), [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(frames), 4096, 1024, 1.0f, xs.data(), 1024, ws.data(),
            1024, 0.0f, ys.data(), 4096);
    });
    std::printf("OpenBLAS sgemm, same product: %.1f GFLOP/s (median %.1f)\n", gemmFlops * 1e-9 / blas.best,
        gemmFlops * 1e-9 / blas.median);
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return 0;
}
