#include "packages/KlavonKit/KlavonMLX/ConformerEncoder.h"

#include "packages/ArrayKit/Ops.h"

#include <cmath>

namespace klavon {

using namespace arraykit;

namespace {

Array linear(const PackedLinear& layer, const Array& x)
{
    return layer->apply(x);
}

} // namespace

Array LayerNormWeights::apply(const Array& x) const
{
    return layerNorm(x, weight, bias, 0.00001f);
}

Array FeedForward::apply(const Array& x) const
{
    return linear(linear2, silu(linear(linear1, x)));
}

Array RelPosAttention::relShift(const Array& x)
{
    const std::int64_t b = x.dim(0), h = x.dim(1), t = x.dim(2), p = x.dim(3);
    const Array padded = pad(x, {{0, 0}, {0, 0}, {0, 0}, {1, 0}});
    const Array folded = reshape(padded, {b, h, p + 1, t});
    return reshape(slice(folded, 2, 1, p + 1), {b, h, t, p});
}

Array RelPosAttention::apply(const Array& x, const Array& posEmb) const
{
    const std::int64_t t = x.dim(1), width = x.dim(2), headWidth = width / heads;
    const std::int64_t positions = posEmb.dim(1);
    const float scale = 1.0f / std::sqrt(float(headWidth));
    const Array qh = reshape(linear(q, x), {1, t, heads, headWidth});
    const Array qU = transpose(qh + biasU, {0, 2, 1, 3});
    const Array qV = transpose(qh + biasV, {0, 2, 1, 3});
    const Array kh = transpose(reshape(linear(k, x), {1, t, heads, headWidth}), {0, 2, 1, 3});
    const Array vh = transpose(reshape(linear(v, x), {1, t, heads, headWidth}), {0, 2, 1, 3});
    const bool stored = !projectedPositions.isNull() && t <= projectedFrames
        && projectedPositions.dtype() == posEmb.dtype() && positions == 2 * t - 1;
    const Array projected = stored ? slice(projectedPositions, 1, projectedFrames - t, projectedFrames - t + positions)
                                   : linear(pos, posEmb);
    const Array ph = swapaxes(transpose(reshape(projected, {1, positions, heads, headWidth}), {0, 2, 1, 3}), 2, 3);
    Array bd = relShift(matmul(qV, ph));
    bd = slice(bd, 3, 0, t) * double(scale);
    const Array o = scaledDotProductAttention(qU, kh, vh, scale, bd);
    return linear(out, reshape(transpose(o, {0, 2, 1, 3}), {1, t, width}));
}

void RelPosAttention::projectPositions(std::int64_t frames, Dtype dtype)
{
    projectedPositions = contiguous(linear(pos, RelativePositions::embedding(frames, pos->inFeatures(), dtype)));
    projectedFrames = frames;
}

Array ConvModule::apply(const Array& x) const
{
    const Array y = linear(pointwise1, x);
    const std::vector<Array> halves = split(y, 2, -1);
    const Array gated = halves[0] * sigmoid(halves[1]);
    const int kernel = int(depthwise.dim(1));
    const int channels = int(depthwise.dim(0));
    const Array convolved = conv1d(gated, depthwise, 1, (kernel - 1) / 2, channels);
    const Array normalized = (convolved - normMean) * normInvStd * normWeight + normBias;
    return linear(pointwise2, silu(normalized));
}

Array ConformerBlock::apply(const Array& input, const Array& posEmb) const
{
    Array x = input + 0.5 * ff1.apply(normFF1.apply(input));
    x = x + attention.apply(normAttention.apply(x), posEmb);
    x = x + conv.apply(normConv.apply(x));
    x = x + 0.5 * ff2.apply(normFF2.apply(x));
    return normOut.apply(x);
}

std::vector<Array> ConformerBlock::arrays() const
{
    std::vector<Array> all;
    for (const PackedLinear& layer : {ff1.linear1, ff1.linear2, ff2.linear1, ff2.linear2, attention.q, attention.k,
             attention.v, attention.out, attention.pos, conv.pointwise1, conv.pointwise2})
        for (const Array& a : layer->arrays())
            all.push_back(a);
    for (const Array& a : {attention.biasU, attention.biasV, conv.depthwise, conv.normMean, conv.normInvStd,
             conv.normWeight, conv.normBias})
        all.push_back(a);
    for (const LayerNormWeights* norm : {&normFF1, &normAttention, &normConv, &normFF2, &normOut}) {
        all.push_back(norm->weight);
        all.push_back(norm->bias);
    }
    return all;
}

Array Subsampling::apply(const Array& features) const
{
    Array h = expandDims(features, -1);
    h = conv2d(h, conv0.weight, {2, 2}, {1, 1}, 1, conv0.bias, true);
    for (std::size_t i = 0; i < depthwise.size(); ++i) {
        const int channels = int(depthwise[i].weight.dim(0));
        // The biases and the ReLU in the convolutions' own passes: the same roundings, one pass fewer each.
        h = conv2d(h, depthwise[i].weight, {2, 2}, {1, 1}, channels, depthwise[i].bias, false);
        h = conv2d(h, pointwise[i].weight, {1, 1}, {0, 0}, 1, pointwise[i].bias, true);
    }
    const std::int64_t t = h.dim(1), f = h.dim(2), c = h.dim(3);
    const Array merged = reshape(transpose(h, {0, 1, 3, 2}), {1, t, c * f});
    return addmm(outBias, merged, transpose(outWeight));
}

std::vector<Array> Subsampling::arrays() const
{
    std::vector<Array> all {conv0.weight, conv0.bias, outWeight, outBias};
    for (std::size_t i = 0; i < depthwise.size(); ++i)
        for (const Conv2D* conv : {&depthwise[i], &pointwise[i]}) {
            all.push_back(conv->weight);
            all.push_back(conv->bias);
        }
    return all;
}

Array RelativePositions::embedding(std::int64_t frames, std::int64_t width, Dtype dtype)
{
    const Array positions = reshape(arange(double(frames - 1), double(-frames), -1.0), {2 * frames - 1, 1});
    const float step = float(-std::log(10000.0) / double(width));
    const Array inverse = exp(arange(0, double(width), 2) * double(step));
    const Array angles = positions * reshape(inverse, {1, width / 2});
    const Array table = reshape(stack({sin(angles), cos(angles)}, -1), {2 * frames - 1, width});
    return astype(expandDims(table, 0), dtype);
}

void ConformerEncoder::projectPositions(std::int64_t frames, Dtype dtype)
{
    for (ConformerBlock& block : layers)
        block.attention.projectPositions(frames, dtype);
}

Array ConformerEncoder::apply(const Array& features) const
{
    Array h = subsampling.apply(features);
    const Array posEmb = RelativePositions::embedding(h.dim(1), h.dim(2), h.dtype());
    for (const ConformerBlock& block : layers)
        h = block.apply(h, posEmb);
    return h;
}

} // namespace klavon
