#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"
#include "packages/KlavonKit/KlavonContainer/KlavonBytes.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace klavon::test {

using namespace arraykit;
namespace fx = klavon::fixtures;

double toBfloat16(double value)
{
    return floatFromBfloat16(bfloat16FromFloat(float(value)));
}

double toHalf(double value)
{
    return floatFromFloat16(float16FromFloat(float(value)));
}

KlavonConfig reducedConfig(int blocks)
{
    KlavonConfig c;
    c.encoderWidth = 128;
    c.blocks = blocks;
    c.heads = 2;
    c.subsamplingChannels = 8;
    c.convKernel = 9;
    c.predictionWidth = 32;
    c.lstmLayers = 2;
    c.vocabularySize = 16;
    return c;
}

namespace {

bool isPackedLeaf(const QString& name)
{
    static const QStringList leaves {"feed_forward1.linear1", "feed_forward1.linear2", "feed_forward2.linear1",
        "feed_forward2.linear2", "self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj",
        "self_attn.relative_k_proj", "conv.pointwise_conv1", "conv.pointwise_conv2"};
    if (!name.startsWith("encoder.layers."))
        return false;
    for (const QString& leaf : leaves)
        if (name.endsWith("." + leaf))
            return true;
    return false;
}

std::vector<double> uniform(Random& random, std::int64_t count, double low, double high)
{
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& v : values)
        v = random.uniform(low, high);
    return values;
}

std::vector<float> asFloats(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

double sigmoid(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

double silu(double x)
{
    return x * sigmoid(x);
}

// y = x W^T + b for W [out, in] row-major; bias may be empty.
Matrix linear(const Matrix& x, const std::vector<double>& w, std::int64_t out, const std::vector<double>& bias = {})
{
    const std::int64_t in = x.cols;
    assert(std::int64_t(w.size()) == out * in);
    Matrix y(x.rows, out);
    for (std::int64_t r = 0; r < x.rows; ++r)
        for (std::int64_t o = 0; o < out; ++o) {
            double sum = bias.empty() ? 0.0 : bias[std::size_t(o)];
            for (std::int64_t i = 0; i < in; ++i)
                sum += x(r, i) * w[std::size_t(o * in + i)];
            y(r, o) = sum;
        }
    return y;
}

Matrix layerNorm(const Matrix& x, const std::vector<double>& weight, const std::vector<double>& bias)
{
    Matrix y(x.rows, x.cols);
    for (std::int64_t r = 0; r < x.rows; ++r) {
        double mean = 0, var = 0;
        for (std::int64_t c = 0; c < x.cols; ++c)
            mean += x(r, c);
        mean /= double(x.cols);
        for (std::int64_t c = 0; c < x.cols; ++c)
            var += (x(r, c) - mean) * (x(r, c) - mean);
        var /= double(x.cols);
        for (std::int64_t c = 0; c < x.cols; ++c)
            y(r, c) = (x(r, c) - mean) / std::sqrt(var + 1e-5) * weight[std::size_t(c)] + bias[std::size_t(c)];
    }
    return y;
}

Matrix add(const Matrix& a, const Matrix& b, double scaleB = 1.0)
{
    Matrix y = a;
    for (std::size_t i = 0; i < y.v.size(); ++i)
        y.v[i] += scaleB * b.v[i];
    return y;
}

// NCHW convolution of x [channels][height][width] with w [out][in / groups][kh][kw].
struct Planes {
    std::int64_t channels, height, width;
    std::vector<double> v;
    double at(std::int64_t c, std::int64_t y, std::int64_t x) const
    {
        if (y < 0 || y >= height || x < 0 || x >= width)
            return 0.0;
        return v[std::size_t((c * height + y) * width + x)];
    }
};

Planes conv(const Planes& x, const std::vector<double>& w, const std::vector<double>& bias, std::int64_t out,
    std::int64_t kh, std::int64_t kw, std::int64_t stride, std::int64_t padding, std::int64_t groups)
{
    const std::int64_t inPerGroup = x.channels / groups, outPerGroup = out / groups;
    Planes y {out, (x.height + 2 * padding - kh) / stride + 1, (x.width + 2 * padding - kw) / stride + 1, {}};
    y.v.assign(std::size_t(y.channels * y.height * y.width), 0.0);
    for (std::int64_t o = 0; o < out; ++o) {
        const std::int64_t group = o / outPerGroup;
        for (std::int64_t i = 0; i < y.height; ++i)
            for (std::int64_t j = 0; j < y.width; ++j) {
                double sum = bias[std::size_t(o)];
                for (std::int64_t ci = 0; ci < inPerGroup; ++ci)
                    for (std::int64_t a = 0; a < kh; ++a)
                        for (std::int64_t b = 0; b < kw; ++b)
                            sum += w[std::size_t(((o * inPerGroup + ci) * kh + a) * kw + b)]
                                * x.at(group * inPerGroup + ci, i * stride - padding + a, j * stride - padding + b);
                y.v[std::size_t((o * y.height + i) * y.width + j)] = sum;
            }
    }
    return y;
}

void relu(Planes& x)
{
    for (double& v : x.v)
        v = std::max(0.0, v);
}

} // namespace

ReducedModel::ReducedModel(KlavonConfig config, std::uint32_t seed, std::int64_t jointWidth, std::int64_t ffWidth)
    : m_config(std::move(config))
{
    Random random(seed);
    const std::int64_t c = m_config.subsamplingChannels, w = m_config.encoderWidth, p = m_config.predictionWidth;
    const std::int64_t v = m_config.vocabularySize;
    setFloats("encoder.subsampling.layers.0.weight", {c, 1, 3, 3}, uniform(random, c * 9, -0.5, 0.5));
    for (int k : {2, 5})
        setFloats(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k), {c, 1, 3, 3},
            uniform(random, c * 9, -0.5, 0.5));
    for (int k : {3, 6})
        setFloats(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k), {c, c, 1, 1},
            uniform(random, c * c, -0.5, 0.5));
    for (int k : {0, 2, 3, 5, 6})
        setFloats(QStringLiteral("encoder.subsampling.layers.%1.bias").arg(k), {c}, uniform(random, c, -0.1, 0.2));
    const std::int64_t f = 16; // 128 mel bins after three halvings
    setFloats("encoder.subsampling.linear.weight", {w, c * f}, uniform(random, w * c * f, -0.15, 0.15));
    setFloats("encoder.subsampling.linear.bias", {w}, uniform(random, w, -0.1, 0.1));
    for (int i = 0; i < int(m_config.blocks); ++i)
        addBlock(i, random, ffWidth);

    setFloats("decoder.embedding.weight", {v, p}, uniform(random, v * p, -1, 1));
    for (int l = 0; l < int(m_config.lstmLayers); ++l) {
        setFloats(
            QStringLiteral("decoder.lstm.weight_ih_l%1").arg(l), {4 * p, p}, uniform(random, 4 * p * p, -0.4, 0.4));
        setFloats(
            QStringLiteral("decoder.lstm.weight_hh_l%1").arg(l), {4 * p, p}, uniform(random, 4 * p * p, -0.4, 0.4));
        setFloats(QStringLiteral("decoder.lstm.bias_ih_l%1").arg(l), {4 * p}, uniform(random, 4 * p, -0.3, 0.3));
        setFloats(QStringLiteral("decoder.lstm.bias_hh_l%1").arg(l), {4 * p}, uniform(random, 4 * p, -0.3, 0.3));
    }
    setInt6("encoder_projector.weight", {jointWidth, w}, random, 0.01);
    setFloats("encoder_projector.bias", {jointWidth}, uniform(random, jointWidth, -0.2, 0.2));
    setFloats("decoder.decoder_projector.weight", {jointWidth, p}, uniform(random, jointWidth * p, -0.4, 0.4));
    setFloats("decoder.decoder_projector.bias", {jointWidth}, uniform(random, jointWidth, -0.2, 0.2));
    const std::int64_t outputs = m_config.jointOutputs();
    setFiveValue("joint.head.weight", outputs, jointWidth, random, 0.6);
    setFloats("joint.head.bias", {outputs}, uniform(random, outputs, -0.5, 0.5));
}

void ReducedModel::addBlock(int index, Random& random, std::int64_t ffWidth)
{
    const QString p = QStringLiteral("encoder.layers.%1.").arg(index);
    const std::int64_t w = m_config.encoderWidth, h = m_config.heads, d = w / h, k = m_config.convKernel;
    setFiveValue(p + "feed_forward1.linear1", ffWidth, w, random, 0.05);
    setFiveValue(p + "feed_forward1.linear2", w, ffWidth, random, 0.04);
    setFiveValue(p + "feed_forward2.linear1", ffWidth, w, random, 0.05);
    setFiveValue(p + "feed_forward2.linear2", w, ffWidth, random, 0.04);
    for (const char* leaf : {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj", "self_attn.o_proj"})
        setFiveValue(p + leaf, w, w, random, 0.06);
    setFiveValue(p + "self_attn.relative_k_proj", w, w, random, 0.06);
    setFiveValue(p + "conv.pointwise_conv1", 2 * w, w, random, 0.06);
    setFiveValue(p + "conv.pointwise_conv2", w, w, random, 0.06);
    // The attention biases of the first block are stored packed, to exercise every record kind.
    if (index == 0) {
        setInt6(p + "self_attn.bias_u", {h, d}, random, 0.01);
        setFiveValue(p + "self_attn.bias_v", h, d, random, 0.1);
    } else {
        setFloats(p + "self_attn.bias_u", {h, d}, uniform(random, h * d, -0.3, 0.3));
        setFloats(p + "self_attn.bias_v", {h, d}, uniform(random, h * d, -0.3, 0.3));
    }
    setFloats(p + "conv.depthwise_conv.weight", {w, 1, k}, uniform(random, w * k, -0.4, 0.4));
    setFloats(p + "conv.norm.weight", {w}, uniform(random, w, 0.8, 1.2));
    setFloats(p + "conv.norm.bias", {w}, uniform(random, w, -0.1, 0.1));
    setFloats(p + "conv.norm.running_mean", {w}, uniform(random, w, -0.1, 0.1));
    setFloats(p + "conv.norm.running_var", {w}, uniform(random, w, 0.05, 0.5));
    for (const char* norm : {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
        setFloats(p + norm + ".weight", {w}, uniform(random, w, 0.8, 1.2));
        setFloats(p + norm + ".bias", {w}, uniform(random, w, -0.1, 0.1));
    }
}

void ReducedModel::setFloats(const QString& name, const KlavonShape& shape, const std::vector<double>& values)
{
    StoredTensor t {"fp16", shape, {}, {}};
    std::vector<std::uint16_t> bits;
    for (double v : values) {
        bits.push_back(float16FromFloat(float(v)));
        t.values.push_back(floatFromFloat16(bits.back()));
    }
    t.bytes = fx::fp16Record(bits);
    m_tensors[name] = std::move(t);
}

void ReducedModel::setInt6(const QString& name, const KlavonShape& shape, Random& random, double scale)
{
    StoredTensor t {"int6", shape, {}, {}};
    const std::int64_t rows = shape[0], cols = elementCount(shape) / rows;
    std::vector<std::uint8_t> codes;
    std::vector<std::uint16_t> scales;
    for (std::int64_t r = 0; r < rows; ++r) {
        scales.push_back(float16FromFloat(float(scale * random.uniform(0.5, 1.5))));
        const double s = floatFromFloat16(scales.back());
        for (std::int64_t c = 0; c < cols; ++c) {
            codes.push_back(std::uint8_t(random.next() % 64));
            t.values.push_back(float(s) * float(int(codes.back()) - 32));
        }
    }
    t.bytes = fx::int6Record(codes, scales);
    m_tensors[name] = std::move(t);
}

void ReducedModel::setFiveValue(const QString& name, std::int64_t rows, std::int64_t cols, Random& random, double lo)
{
    StoredTensor t {"five_value", {rows, cols}, {}, {}};
    std::vector<int> levels;
    std::vector<std::uint16_t> los, his;
    for (std::int64_t r = 0; r < rows; ++r) {
        los.push_back(float16FromFloat(float(lo * random.uniform(0.5, 1.5))));
        his.push_back(float16FromFloat(floatFromFloat16(los.back()) * float(random.uniform(1.5, 3.0))));
        const double l = floatFromFloat16(los.back()), h = floatFromFloat16(his.back());
        for (std::int64_t c = 0; c < cols; ++c) {
            const int level = int(random.next() % 5) - 2;
            levels.push_back(level);
            t.values.push_back(level == 0 ? 0.0 : (level > 0 ? 1.0 : -1.0) * (std::abs(level) == 2 ? h : l));
        }
    }
    t.bytes = fx::fiveValueRecord(rows, cols, levels, los, his);
    m_tensors[name] = std::move(t);
}

QByteArray ReducedModel::containerBytes() const
{
    fx::ContainerBuilder builder;
    for (const auto& [name, t] : m_tensors)
        builder.add(name, t.kind, t.shape, t.bytes);
    return builder.build();
}

std::vector<double> ReducedModel::modelValue(const QString& name) const
{
    const QString lstmBias = QStringLiteral("decoder.lstm.bias_l");
    if (name.startsWith(lstmBias)) {
        const QString l = name.mid(lstmBias.size());
        const auto& a = stored("decoder.lstm.bias_ih_l" + l);
        const auto& b = stored("decoder.lstm.bias_hh_l" + l);
        std::vector<double> sum(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            sum[i] = toBfloat16(toHalf(float(a[i]) + float(b[i])));
        return sum;
    }
    std::vector<double> values = stored(name);
    if (!isPackedLeaf(name))
        for (double& v : values)
            v = toBfloat16(v);
    return values;
}

std::vector<double> ReducedModel::modelInvStd(int block) const
{
    std::vector<double> values = modelValue(QStringLiteral("encoder.layers.%1.conv.norm.running_var").arg(block));
    const float epsilon = floatFromBfloat16(bfloat16FromFloat(0.00001f));
    for (double& v : values)
        v = toBfloat16(1.0 / std::sqrt(double(float(toBfloat16(float(v) + epsilon)))));
    return values;
}

ConformerBlock ReducedModel::makeBlock(int index, Dtype dtype) const
{
    const QString p = QStringLiteral("encoder.layers.%1.").arg(index);
    auto dense = [&](const QString& leaf) {
        const StoredTensor& t = m_tensors.at(p + leaf);
        return astype(Array::fromVector(asFloats(t.values), t.shape), dtype);
    };
    auto packed = [&](const QString& leaf) {
        const StoredTensor& t = m_tensors.at(p + leaf);
        const auto record = FiveValueRecord::make(p + leaf, t.shape, KlavonBytes(t.bytes));
        return PackedFiveValueLinear::make(record.value()).value();
    };
    auto norm = [&](const QString& name) { return LayerNormWeights {dense(name + ".weight"), dense(name + ".bias")}; };
    ConformerBlock b;
    b.normFF1 = norm("norm_feed_forward1");
    b.ff1 = {packed("feed_forward1.linear1"), packed("feed_forward1.linear2")};
    b.normAttention = norm("norm_self_att");
    b.attention.q = packed("self_attn.q_proj");
    b.attention.k = packed("self_attn.k_proj");
    b.attention.v = packed("self_attn.v_proj");
    b.attention.out = packed("self_attn.o_proj");
    b.attention.pos = packed("self_attn.relative_k_proj");
    b.attention.biasU = dense("self_attn.bias_u");
    b.attention.biasV = dense("self_attn.bias_v");
    b.attention.heads = m_config.heads;
    b.normConv = norm("norm_conv");
    b.conv.pointwise1 = packed("conv.pointwise_conv1");
    b.conv.pointwise2 = packed("conv.pointwise_conv2");
    b.conv.depthwise = reshape(dense("conv.depthwise_conv.weight"), {m_config.encoderWidth, m_config.convKernel, 1});
    b.conv.normMean = dense("conv.norm.running_mean");
    b.conv.normInvStd = rsqrt(dense("conv.norm.running_var") + 0.00001);
    b.conv.normWeight = dense("conv.norm.weight");
    b.conv.normBias = dense("conv.norm.bias");
    b.normFF2 = norm("norm_feed_forward2");
    b.ff2 = {packed("feed_forward2.linear1"), packed("feed_forward2.linear2")};
    b.normOut = norm("norm_out");
    return b;
}

TDTDecoder ReducedModel::makeDecoder(Dtype dtype) const
{
    auto dense = [&](const QString& name) {
        const StoredTensor& t = m_tensors.at(name);
        return astype(Array::fromVector(asFloats(t.values), t.shape), dtype);
    };
    TDTDecoder d;
    d.embedding = dense("decoder.embedding.weight");
    for (int l = 0; l < int(m_config.lstmLayers); ++l) {
        const auto& a = stored(QStringLiteral("decoder.lstm.bias_ih_l%1").arg(l));
        const auto& b = stored(QStringLiteral("decoder.lstm.bias_hh_l%1").arg(l));
        std::vector<float> sum(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            sum[i] = float(a[i] + b[i]);
        d.layers.push_back({dense(QStringLiteral("decoder.lstm.weight_ih_l%1").arg(l)),
            dense(QStringLiteral("decoder.lstm.weight_hh_l%1").arg(l)),
            astype(Array::fromVector(sum, {std::int64_t(sum.size())}), dtype)});
    }
    d.jointEnc = {dense("encoder_projector.weight"), dense("encoder_projector.bias")};
    d.jointPred = {dense("decoder.decoder_projector.weight"), dense("decoder.decoder_projector.bias")};
    d.jointOut = {dense("joint.head.weight"), dense("joint.head.bias")};
    d.blank = m_config.blank();
    d.durations = m_config.durations;
    d.maxSymbolsPerFrame = m_config.maxSymbolsPerFrame;
    return d;
}

ReferenceWeights ReferenceWeights::stored(const ReducedModel& model)
{
    ReferenceWeights w;
    w.value = [&model](const QString& name) {
        const QString lstmBias = QStringLiteral("decoder.lstm.bias_l");
        if (!name.startsWith(lstmBias))
            return model.stored(name);
        const QString l = name.mid(lstmBias.size());
        std::vector<double> sum = model.stored("decoder.lstm.bias_ih_l" + l);
        const auto& b = model.stored("decoder.lstm.bias_hh_l" + l);
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += b[i];
        return sum;
    };
    w.invStd = [&model](int block) {
        std::vector<double> values = model.stored(QStringLiteral("encoder.layers.%1.conv.norm.running_var").arg(block));
        for (double& v : values)
            v = 1.0 / std::sqrt(v + 0.00001);
        return values;
    };
    return w;
}

ReferenceWeights ReferenceWeights::loaded(const ReducedModel& model)
{
    ReferenceWeights w;
    w.value = [&model](const QString& name) { return model.modelValue(name); };
    w.invStd = [&model](int block) { return model.modelInvStd(block); };
    return w;
}

std::vector<double> referenceMelFilters()
{
    const int sr = 16000, nFft = 512, nMels = 128, bins = nFft / 2 + 1;
    auto toMel = [](double hz) {
        return hz >= 1000.0 ? 15.0 + std::log(hz / 1000.0) / (std::log(6.4) / 27.0) : 3.0 * hz / 200.0;
    };
    auto toHz = [](double mel) {
        return mel >= 15.0 ? 1000.0 * std::exp(std::log(6.4) / 27.0 * (mel - 15.0)) : 200.0 * mel / 3.0;
    };
    std::vector<double> melF(std::size_t(nMels + 2));
    const double maxMel = toMel(sr / 2.0);
    for (int i = 0; i < nMels + 2; ++i)
        melF[std::size_t(i)] = toHz(maxMel * i / (nMels + 1));
    std::vector<double> weights(std::size_t(nMels * bins));
    for (int i = 0; i < nMels; ++i) {
        const double enorm = 2.0 / (melF[std::size_t(i + 2)] - melF[std::size_t(i)]);
        for (int j = 0; j < bins; ++j) {
            const double fft = double(sr) / nFft * j;
            const double lower = (fft - melF[std::size_t(i)]) / (melF[std::size_t(i + 1)] - melF[std::size_t(i)]);
            const double upper
                = (melF[std::size_t(i + 2)] - fft) / (melF[std::size_t(i + 2)] - melF[std::size_t(i + 1)]);
            weights[std::size_t(i * bins + j)] = std::max(0.0, std::min(lower, upper)) * enorm;
        }
    }
    return weights;
}

Matrix referenceLogMel(const std::vector<float>& samples)
{
    const std::int64_t n = std::int64_t(samples.size());
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        x[std::size_t(i)] = toBfloat16(samples[std::size_t(i)]);
    std::vector<double> y = x;
    for (std::int64_t i = 1; i < n; ++i)
        y[std::size_t(i)] = x[std::size_t(i)] - 0.97 * x[std::size_t(i - 1)];
    const std::int64_t frames = n / 160 + 1;
    const std::vector<double> filters = referenceMelFilters();
    Matrix logs(frames, 128);
    std::vector<double> power(257);
    for (std::int64_t t = 0; t < frames; ++t) {
        // 400 window samples centred on sample 160 t: samples 160 t - 200 ... 160 t + 199.
        for (int k = 0; k < 257; ++k) {
            double re = 0, im = 0;
            for (int m = 0; m < 400; ++m) {
                const std::int64_t s = 160 * t - 200 + m;
                if (s < 0 || s >= n)
                    continue;
                const double v = y[std::size_t(s)] * 0.5 * (1 - std::cos(2 * std::numbers::pi * m / 399.0));
                const double angle = -2 * std::numbers::pi * double(k) * double(56 + m) / 512.0;
                re += v * std::cos(angle);
                im += v * std::sin(angle);
            }
            power[std::size_t(k)] = re * re + im * im;
        }
        for (int b = 0; b < 128; ++b) {
            double mel = 0;
            for (int k = 0; k < 257; ++k)
                mel += filters[std::size_t(b * 257 + k)] * power[std::size_t(k)];
            logs(t, b) = std::log(mel + std::ldexp(1.0, -24));
        }
    }
    for (int b = 0; b < 128; ++b) {
        double mean = 0, var = 0;
        for (std::int64_t t = 0; t < frames; ++t)
            mean += logs(t, b);
        mean /= double(frames);
        for (std::int64_t t = 0; t < frames; ++t)
            var += (logs(t, b) - mean) * (logs(t, b) - mean);
        const double deviation = std::sqrt(var / double(std::max<std::int64_t>(frames - 1, 1)));
        for (std::int64_t t = 0; t < frames; ++t)
            logs(t, b) = (logs(t, b) - mean) / (deviation + 0.00001);
    }
    return logs;
}

Matrix referenceSubsampling(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& features)
{
    const std::int64_t c = config.subsamplingChannels;
    auto weight = [&](int k) { return w.value(QStringLiteral("encoder.subsampling.layers.%1.weight").arg(k)); };
    auto bias = [&](int k) { return w.value(QStringLiteral("encoder.subsampling.layers.%1.bias").arg(k)); };
    Planes x {1, features.rows, features.cols, features.v};
    x = conv(x, weight(0), bias(0), c, 3, 3, 2, 1, 1);
    relu(x);
    for (int k : {2, 5}) {
        x = conv(x, weight(k), bias(k), c, 3, 3, 2, 1, c);
        x = conv(x, weight(k + 1), bias(k + 1), c, 1, 1, 1, 0, 1);
        relu(x);
    }
    Matrix merged(x.height, c * x.width);
    for (std::int64_t t = 0; t < x.height; ++t)
        for (std::int64_t ch = 0; ch < c; ++ch)
            for (std::int64_t f = 0; f < x.width; ++f)
                merged(t, ch * x.width + f) = x.at(ch, t, f);
    return linear(merged, w.value("encoder.subsampling.linear.weight"), config.encoderWidth,
        w.value("encoder.subsampling.linear.bias"));
}

Matrix referenceBlock(const KlavonConfig& config, const ReferenceWeights& w, int index, const Matrix& input)
{
    const QString p = QStringLiteral("encoder.layers.%1.").arg(index);
    const std::int64_t width = config.encoderWidth, heads = config.heads, d = width / heads, n = input.rows;
    auto value = [&](const QString& leaf) { return w.value(p + leaf); };
    auto norm = [&](const Matrix& x, const QString& name) {
        return layerNorm(x, value(name + ".weight"), value(name + ".bias"));
    };
    auto feedForward = [&](const Matrix& x, const QString& name) {
        const std::vector<double> w1 = value(name + ".linear1");
        Matrix hidden = linear(x, w1, std::int64_t(w1.size()) / width);
        for (double& v : hidden.v)
            v = silu(v);
        return linear(hidden, value(name + ".linear2"), width);
    };

    Matrix x = add(input, feedForward(norm(input, "norm_feed_forward1"), "feed_forward1"), 0.5);

    // Attention with relative positions, score by score.
    const Matrix a = norm(x, "norm_self_att");
    const Matrix q = linear(a, value("self_attn.q_proj"), width);
    const Matrix k = linear(a, value("self_attn.k_proj"), width);
    const Matrix v = linear(a, value("self_attn.v_proj"), width);
    Matrix table(2 * n - 1, width);
    for (std::int64_t r = 0; r < 2 * n - 1; ++r) {
        const double position = double(n - 1 - r);
        for (std::int64_t i = 0; i < width / 2; ++i) {
            const double frequency = std::exp(double(2 * i) * -std::log(10000.0) / double(width));
            table(r, 2 * i) = std::sin(position * frequency);
            table(r, 2 * i + 1) = std::cos(position * frequency);
        }
    }
    const Matrix pos = linear(table, value("self_attn.relative_k_proj"), width);
    const std::vector<double> u = value("self_attn.bias_u"), bv = value("self_attn.bias_v");
    const double scale = 1.0 / std::sqrt(double(d));
    Matrix attended(n, width);
    std::vector<double> scores(static_cast<std::size_t>(n));
    for (std::int64_t h = 0; h < heads; ++h)
        for (std::int64_t i = 0; i < n; ++i) {
            double top = -INFINITY;
            for (std::int64_t j = 0; j < n; ++j) {
                const std::int64_t row = (n - 1) - (i - j); // the table row of relative distance i - j
                double content = 0, position = 0;
                for (std::int64_t e = 0; e < d; ++e) {
                    const std::int64_t col = h * d + e;
                    content += (q(i, col) + u[std::size_t(col)]) * k(j, col);
                    position += (q(i, col) + bv[std::size_t(col)]) * pos(row, col);
                }
                scores[std::size_t(j)] = (content + position) * scale;
                top = std::max(top, scores[std::size_t(j)]);
            }
            double total = 0;
            for (double& s : scores)
                total += (s = std::exp(s - top));
            for (std::int64_t e = 0; e < d; ++e) {
                double sum = 0;
                for (std::int64_t j = 0; j < n; ++j)
                    sum += scores[std::size_t(j)] * v(j, h * d + e);
                attended(i, h * d + e) = sum / total;
            }
        }
    x = add(x, linear(attended, value("self_attn.o_proj"), width));

    // Convolution module.
    const Matrix cIn = norm(x, "norm_conv");
    const Matrix doubled = linear(cIn, value("conv.pointwise_conv1"), 2 * width);
    Matrix gated(n, width);
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t ch = 0; ch < width; ++ch)
            gated(t, ch) = doubled(t, ch) * sigmoid(doubled(t, width + ch));
    const std::vector<double> kernel = value("conv.depthwise_conv.weight"); // [width, 1, K]
    const std::int64_t taps = config.convKernel, half = (taps - 1) / 2;
    const std::vector<double> mean = value("conv.norm.running_mean"), invStd = w.invStd(index);
    const std::vector<double> gamma = value("conv.norm.weight"), beta = value("conv.norm.bias");
    Matrix activated(n, width);
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t ch = 0; ch < width; ++ch) {
            double sum = 0;
            for (std::int64_t tap = 0; tap < taps; ++tap) {
                const std::int64_t s = t + tap - half;
                if (s >= 0 && s < n)
                    sum += kernel[std::size_t(ch * taps + tap)] * gated(s, ch);
            }
            const std::size_t c = std::size_t(ch);
            activated(t, ch) = silu((sum - mean[c]) * invStd[c] * gamma[c] + beta[c]);
        }
    x = add(x, linear(activated, value("conv.pointwise_conv2"), width));

    x = add(x, feedForward(norm(x, "norm_feed_forward2"), "feed_forward2"), 0.5);
    return norm(x, "norm_out");
}

Matrix referenceEncoder(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& features)
{
    Matrix h = referenceSubsampling(config, w, features);
    for (int i = 0; i < int(config.blocks); ++i)
        h = referenceBlock(config, w, i, h);
    return h;
}

QString referenceDecode(const KlavonConfig& config, const ReferenceWeights& w, const Matrix& frames,
    const QStringList& pieces, std::vector<Decision>* decisions)
{
    const std::int64_t p = config.predictionWidth, layers = config.lstmLayers, blank = config.blank();
    const std::vector<double> embedding = w.value("decoder.embedding.weight");
    std::vector<std::vector<double>> h(std::size_t(layers), std::vector<double>(std::size_t(p), 0.0));
    std::vector<std::vector<double>> c = h;
    std::int64_t last = blank, t = 0, emitted = 0;
    QString text;
    auto matrixRow = [](const std::vector<double>& values, std::int64_t cols, std::int64_t row) {
        Matrix m(1, cols);
        for (std::int64_t i = 0; i < cols; ++i)
            m(0, i) = values[std::size_t(row * cols + i)];
        return m;
    };
    while (t < frames.rows) {
        Matrix x = last == blank ? Matrix(1, p) : matrixRow(embedding, p, last);
        auto newH = h, newC = c;
        for (std::int64_t l = 0; l < layers; ++l) {
            const Matrix gates = add(linear(x, w.value(QStringLiteral("decoder.lstm.weight_ih_l%1").arg(l)), 4 * p,
                                         w.value(QStringLiteral("decoder.lstm.bias_l%1").arg(l))),
                linear(matrixRow(h[std::size_t(l)], p, 0), w.value(QStringLiteral("decoder.lstm.weight_hh_l%1").arg(l)),
                    4 * p));
            for (std::int64_t i = 0; i < p; ++i) {
                const double in = sigmoid(gates(0, i)), forget = sigmoid(gates(0, p + i));
                const double cell = std::tanh(gates(0, 2 * p + i)), out = sigmoid(gates(0, 3 * p + i));
                newC[std::size_t(l)][std::size_t(i)] = forget * c[std::size_t(l)][std::size_t(i)] + in * cell;
                newH[std::size_t(l)][std::size_t(i)] = out * std::tanh(newC[std::size_t(l)][std::size_t(i)]);
            }
            x = matrixRow(newH[std::size_t(l)], p, 0);
        }
        const std::vector<double> encBias = w.value("encoder_projector.bias");
        const std::int64_t joint = std::int64_t(encBias.size());
        const Matrix enc
            = linear(matrixRow(frames.v, frames.cols, t), w.value("encoder_projector.weight"), joint, encBias);
        const Matrix pred
            = linear(x, w.value("decoder.decoder_projector.weight"), joint, w.value("decoder.decoder_projector.bias"));
        Matrix hidden = add(enc, pred);
        for (double& v : hidden.v)
            v = std::max(0.0, v);
        const Matrix z
            = linear(hidden, w.value("joint.head.weight"), config.jointOutputs(), w.value("joint.head.bias"));
        auto best = [&](std::int64_t from, std::int64_t to, double* margin) {
            std::int64_t arg = from;
            for (std::int64_t i = from; i < to; ++i)
                if (z(0, i) > z(0, arg))
                    arg = i;
            double second = -INFINITY;
            for (std::int64_t i = from; i < to; ++i)
                if (i != arg)
                    second = std::max(second, z(0, i));
            *margin = z(0, arg) - second;
            return arg - from;
        };
        Decision decision {};
        decision.token = best(0, blank + 1, &decision.tokenMargin);
        decision.durationIndex = best(blank + 1, config.jointOutputs(), &decision.durationMargin);
        if (decisions)
            decisions->push_back(decision);
        const std::int64_t d = config.durations[std::size_t(decision.durationIndex)];
        if (decision.token != blank) {
            last = decision.token;
            h = newH;
            c = newC;
            const QString piece = decision.token < pieces.size() ? pieces[qsizetype(decision.token)] : QString();
            const bool special
                = (piece.startsWith("<|") && piece.endsWith("|>")) || piece == "<unk>" || piece == "<pad>";
            if (!special)
                text += QString(piece).replace(QChar(0x2581), ' ');
        }
        t += d;
        if (d != 0)
            emitted = 0;
        else if (decision.token == blank || emitted >= 9) {
            t += 1;
            emitted = 0;
        } else
            emitted += 1;
    }
    return text.trimmed();
}

Matrix matrixOf(const Array& array)
{
    const std::int64_t rows = array.dim(-2), cols = array.dim(-1);
    Matrix m(rows, cols);
    const std::vector<float> values = array.toVector<float>();
    for (std::size_t i = 0; i < values.size(); ++i)
        m.v[i] = values[i];
    return m;
}

Array arrayOf(const Matrix& m, Dtype dtype)
{
    return astype(Array::fromVector(asFloats(m.v), {1, m.rows, m.cols}), dtype);
}

double maxAbsDifference(const Matrix& a, const Matrix& b)
{
    assert(a.rows == b.rows && a.cols == b.cols);
    double worst = 0;
    for (std::size_t i = 0; i < a.v.size(); ++i)
        worst = std::max(worst, std::abs(a.v[i] - b.v[i]));
    return worst;
}

double maxAbs(const Matrix& a)
{
    double worst = 0;
    for (double v : a.v)
        worst = std::max(worst, std::abs(v));
    return worst;
}

} // namespace klavon::test
