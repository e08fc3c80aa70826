#pragma once
#include "packages/ArrayKit/Array.h"
#include "packages/KlavonKit/KlavonMLX/PackedFiveValueLinear.h"

#include <memory>
#include <vector>

namespace klavon {

using PackedLinear = std::shared_ptr<const PackedFiveValueLinear>;

struct LayerNormWeights {
    arraykit::Array weight;
    arraykit::Array bias;
    arraykit::Array apply(const arraykit::Array& x) const; // over the last axis, epsilon 0.00001
};

struct FeedForward {
    PackedLinear linear1;
    PackedLinear linear2;
    arraykit::Array apply(const arraykit::Array& x) const;
};

// Self-attention with relative positions: per-head biases on the queries, the position table projected
// and shifted into an additive mask of the fused attention.
struct RelPosAttention {
    PackedLinear q, k, v, out, pos;
    arraykit::Array biasU; // [heads, headWidth]
    arraykit::Array biasV;
    std::int64_t heads = 8;
    // pos applied to the position table of projectedFrames frames, or null. The table of fewer frames is
    // its middle rows, so every input up to that length reads its projection from here.
    arraykit::Array projectedPositions;
    std::int64_t projectedFrames = 0;

    // x [1, T, width], posEmb [1, 2T - 1, width].
    arraykit::Array apply(const arraykit::Array& x, const arraykit::Array& posEmb) const;
    void projectPositions(std::int64_t frames, arraykit::Dtype dtype);
    // [B, H, T, P] to [B, H, T, P]: afterwards entry (i, j) holds query i against relative distance i - j.
    static arraykit::Array relShift(const arraykit::Array& x);
};

struct ConvModule {
    PackedLinear pointwise1; // width to 2 x width
    PackedLinear pointwise2;
    arraykit::Array depthwise; // [width, K, 1]
    arraykit::Array normMean, normInvStd, normWeight, normBias;
    arraykit::Array apply(const arraykit::Array& x) const;
};

struct ConformerBlock {
    LayerNormWeights normFF1;
    FeedForward ff1;
    LayerNormWeights normAttention;
    RelPosAttention attention;
    LayerNormWeights normConv;
    ConvModule conv;
    LayerNormWeights normFF2;
    FeedForward ff2;
    LayerNormWeights normOut;

    arraykit::Array apply(const arraykit::Array& x, const arraykit::Array& posEmb) const;
    std::vector<arraykit::Array> arrays() const;
};

// Three stride-2 convolutions over (time, mel) with 256 channels, then a projection to the width.
struct Subsampling {
    struct Conv2D {
        arraykit::Array weight; // [out, kh, kw, in / groups], channels last
        arraykit::Array bias;
    };
    Conv2D conv0;
    std::vector<Conv2D> depthwise; // 2
    std::vector<Conv2D> pointwise; // 2
    arraykit::Array outWeight; // [width, channels x F']
    arraykit::Array outBias;

    arraykit::Array apply(const arraykit::Array& features) const; // [1, T, mels] to [1, T', width]
    std::vector<arraykit::Array> arrays() const;
};

struct RelativePositions {
    // [1, 2n - 1, width]: positions n - 1 down to -(n - 1), sines and cosines interleaved.
    static arraykit::Array embedding(std::int64_t frames, std::int64_t width, arraykit::Dtype dtype);
};

struct ConformerEncoder {
    // The position projections are input-independent: made once for inputs up to 30 s.
    static constexpr std::int64_t precomputedFrames = 376;

    Subsampling subsampling;
    std::vector<ConformerBlock> layers;

    void projectPositions(std::int64_t frames, arraykit::Dtype dtype);

    arraykit::Array apply(const arraykit::Array& features) const; // [1, T, mels] to [1, T', width]
};

} // namespace klavon
