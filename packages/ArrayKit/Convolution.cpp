#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cblas.h>
#include <cstring>

namespace arraykit {

using detail::ArrayAccess;

namespace {

struct Geometry {
    std::int64_t n, h, w, c; // input
    std::int64_t o, kh, kw, cg; // weight
    std::int64_t sh, sw, ph, pw; // stride, padding
    std::int64_t oh, ow; // output
    std::int64_t groups;
};

// The bias added and the ReLU applied to each finished row of a convolution, rounded as the separate
// operations would round: the sum to the output type, then the biased value.
struct RowFinish {
    const float* bias = nullptr; // [O], or null for none
    bool relu = false;
};

// One filter per channel: each output row from the input rows under the kernel, converted to float
// as they are read, with the channels as the vectorised inner loop.
Array depthwise(const Array& input, const Array& weight, const Geometry& g, Dtype outType, const RowFinish& finish)
{
    const Array x = contiguous(input);
    const Array wf = detail::toFloat32Contiguous(weight); // [C, KH, KW, 1]
    std::vector<float> taps(std::size_t(g.kh * g.kw * g.c));
    const float* wp = detail::elements<float>(wf);
    for (std::int64_t ch = 0; ch < g.c; ++ch)
        for (std::int64_t t = 0; t < g.kh * g.kw; ++t)
            taps[std::size_t(t * g.c + ch)] = wp[ch * g.kh * g.kw + t];
    Array out = ArrayAccess::allocate({g.n, g.oh, g.ow, g.c}, outType);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::byte* src = ArrayAccess::bytes(x);
    const std::int64_t rows = g.n * g.oh;
    const std::int64_t threads = detail::ThreadPool::shared().threadCount();
    const std::int64_t pieces
        = std::max<std::int64_t>(1, std::min<std::int64_t>(g.ow, (4 * threads + rows - 1) / rows));
    detail::ThreadPool::shared().parallelFor(rows * pieces, [&](std::int64_t task) {
        const std::int64_t row = task / pieces, piece = task % pieces;
        const std::int64_t b = row / g.oh, oy = row % g.oh;
        const std::int64_t ox0 = g.ow * piece / pieces, ox1 = g.ow * (piece + 1) / pieces;
        if (ox0 == ox1)
            return;
        // Input columns this piece reads, clipped to the image.
        const std::int64_t ix0 = std::max<std::int64_t>(0, ox0 * g.sw - g.pw);
        const std::int64_t ix1 = std::min<std::int64_t>(g.w, (ox1 - 1) * g.sw - g.pw + g.kw);
        const std::int64_t span = std::max<std::int64_t>(0, ix1 - ix0);
        detail::AlignedFloats lines = detail::allocateFloats(g.kh * std::max<std::int64_t>(span, 1) * g.c);
        std::vector<bool> present(static_cast<std::size_t>(g.kh), false);
        for (std::int64_t ky = 0; ky < g.kh; ++ky) {
            const std::int64_t iy = oy * g.sh - g.ph + ky;
            if (iy < 0 || iy >= g.h || span == 0)
                continue;
            present[std::size_t(ky)] = true;
            float* line = lines.get() + ky * span * g.c;
            const float* v
                = detail::loadFloats(src, x.dtype(), ((b * g.h + iy) * g.w + ix0) * g.c, 1, span * g.c, line);
            if (v != line)
                std::memcpy(line, v, std::size_t(span * g.c) * sizeof(float));
        }
        detail::AlignedFloats acc = detail::allocateFloats((ox1 - ox0) * g.c);
        std::fill(acc.get(), acc.get() + (ox1 - ox0) * g.c, 0.0f);
        for (std::int64_t ox = ox0; ox < ox1; ++ox) {
            float* a = acc.get() + (ox - ox0) * g.c;
            for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                if (!present[std::size_t(ky)])
                    continue;
                for (std::int64_t kx = 0; kx < g.kw; ++kx) {
                    const std::int64_t ix = ox * g.sw - g.pw + kx;
                    if (ix < 0 || ix >= g.w)
                        continue;
                    const float* in = lines.get() + (ky * span + (ix - ix0)) * g.c;
                    const float* tap = taps.data() + (ky * g.kw + kx) * g.c;
                    detail::kernels().multiplyAdd(in, tap, a, g.c);
                }
            }
        }
        const std::int64_t at = ((b * g.oh + oy) * g.ow + ox0) * g.c;
        if (finish.bias)
            detail::kernels().finishBfloat16(
                acc.get(), ox1 - ox0, g.c, finish.bias, finish.relu, reinterpret_cast<std::uint16_t*>(o) + at);
        else
            detail::storeFloats(acc.get(), outType, o, at, (ox1 - ox0) * g.c);
    });
    return out;
}

// Few values under the kernel (the first convolution over a one-channel spectrogram has 9): one output
// row per task, its patches packed as the left factor of the micro kernel and the filters packed once
// as its right factor, the row's result kept in cache for the bias, ReLU and rounding and written in
// the output type at once. Through a general product the inner extent would be too small to pay for the
// call, and its float32 result would need another pass to convert.
Array shortPatches(const Array& input, const Array& weight, const Geometry& g, Dtype outType, const RowFinish& finish)
{
    const Array x = detail::toFloat32Contiguous(input);
    const Array wf = detail::toFloat32Contiguous(weight); // [O, KH, KW, C] = O rows of the patch length
    const std::int64_t cols = g.kh * g.kw * g.c;
    const float* wp = detail::elements<float>(wf);
    detail::AlignedFloats filters = detail::allocateFloats(detail::packedBSize(cols, g.o));
    detail::packB(wp, 1, cols, cols, g.o, filters.get());
    Array out = ArrayAccess::allocate({g.n, g.oh, g.ow, g.o}, outType);
    std::byte* op = ArrayAccess::mutableBytes(out);
    const float* xp = detail::elements<float>(x);
    const std::int64_t count = g.ow * g.o;
    detail::ThreadPool::shared().parallelFor(g.n * g.oh, [&](std::int64_t row) {
        const std::int64_t b = row / g.oh, oy = row % g.oh;
        detail::AlignedFloats patches = detail::allocateFloats(g.ow * cols);
        for (std::int64_t ox = 0; ox < g.ow; ++ox) {
            float* patch = patches.get() + ox * cols;
            for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                const std::int64_t iy = oy * g.sh - g.ph + ky;
                for (std::int64_t kx = 0; kx < g.kw; ++kx, patch += g.c) {
                    const std::int64_t ix = ox * g.sw - g.pw + kx;
                    if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w)
                        std::fill(patch, patch + g.c, 0.0f);
                    else
                        std::memcpy(patch, xp + ((b * g.h + iy) * g.w + ix) * g.c, std::size_t(g.c) * sizeof(float));
                }
            }
        }
        detail::AlignedFloats packed = detail::allocateFloats(detail::packedASize(g.ow, cols));
        detail::packA(patches.get(), cols, 1, g.ow, cols, packed.get());
        // A float32 row is computed in place: a copy of it would be the one pass over the output.
        const bool inPlace = outType == Dtype::float32;
        detail::AlignedFloats acc = detail::allocateFloats(inPlace ? 0 : count);
        float* a = inPlace ? reinterpret_cast<float*>(op) + row * count : acc.get();
        detail::gemmPacked(g.ow, g.o, cols, packed.get(), filters.get(), a, g.o);
        if (finish.bias && outType == Dtype::bfloat16) {
            detail::kernels().finishBfloat16(
                a, g.ow, g.o, finish.bias, finish.relu, reinterpret_cast<std::uint16_t*>(op) + row * count);
            return;
        }
        if (finish.bias) {
            // The roundings go through a buffer in cache: the output is written once, at the end.
            detail::AlignedFloats rounded = detail::allocateFloats(outType == Dtype::float32 ? 0 : count);
            auto* bytes = reinterpret_cast<std::byte*>(rounded.get());
            if (outType != Dtype::float32) {
                detail::storeFloats(a, outType, bytes, 0, count);
                detail::loadFloats(bytes, outType, 0, 1, count, a);
            }
            for (std::int64_t ox = 0; ox < g.ow; ++ox) {
                float* __restrict line = a + ox * g.o;
                for (std::int64_t o = 0; o < g.o; ++o)
                    line[o] += finish.bias[o];
            }
            if (outType != Dtype::float32) {
                detail::storeFloats(a, outType, bytes, 0, count);
                detail::loadFloats(bytes, outType, 0, 1, count, a);
            }
            if (finish.relu)
                for (std::int64_t i = 0; i < count; ++i)
                    a[i] = a[i] < 0.0f ? 0.0f : a[i]; // NaN stays NaN
        }
        detail::storeFloats(a, outType, op, row * count, count);
    });
    return out;
}

// Groups of ordinary filters: the patches under the kernel laid out as rows (a few thousand at a time)
// and multiplied with each group's filters by OpenBLAS.
Array patchesProduct(const Array& input, const Array& weight, const Geometry& g, Dtype outType, const RowFinish& finish)
{
    const Array x = detail::toFloat32Contiguous(input);
    const Array wf = detail::toFloat32Contiguous(weight); // [O, KH, KW, Cg]
    const float* xp = detail::elements<float>(x);
    const float* wp = detail::elements<float>(wf);
    const std::int64_t og = g.o / g.groups;
    const std::int64_t cols = g.kh * g.kw * g.cg;
    const std::int64_t total = g.n * g.oh * g.ow;
    Array out = ArrayAccess::allocate({g.n, g.oh, g.ow, g.o}, Dtype::float32);
    float* op = detail::mutableElements<float>(out);
    if (total == 0 || g.o == 0)
        return astype(out, outType);
    const bool pointwise = g.kh == 1 && g.kw == 1 && g.sh == 1 && g.sw == 1 && g.ph == 0 && g.pw == 0;
    const std::int64_t chunk
        = std::max<std::int64_t>(1, std::min<std::int64_t>(total, (1 << 22) / std::max<std::int64_t>(cols, 1)));
    detail::AlignedFloats patches = detail::allocateFloats(pointwise ? 0 : chunk * cols);
    for (std::int64_t group = 0; group < g.groups; ++group) {
        for (std::int64_t r0 = 0; r0 < total; r0 += chunk) {
            const std::int64_t rows = std::min(chunk, total - r0);
            const float* a;
            std::int64_t lda;
            if (pointwise) {
                a = xp + r0 * g.c + group * g.cg;
                lda = g.c;
            } else {
                detail::parallelRange(rows, 64, [&](std::int64_t begin, std::int64_t end) {
                    for (std::int64_t r = begin; r < end; ++r) {
                        const std::int64_t flat = r0 + r;
                        const std::int64_t b = flat / (g.oh * g.ow), oy = flat / g.ow % g.oh, ox = flat % g.ow;
                        float* dst = patches.get() + r * cols;
                        for (std::int64_t ky = 0; ky < g.kh; ++ky) {
                            const std::int64_t iy = oy * g.sh - g.ph + ky;
                            for (std::int64_t kx = 0; kx < g.kw; ++kx, dst += g.cg) {
                                const std::int64_t ix = ox * g.sw - g.pw + kx;
                                if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w)
                                    std::fill(dst, dst + g.cg, 0.0f);
                                else
                                    std::memcpy(dst, xp + ((b * g.h + iy) * g.w + ix) * g.c + group * g.cg,
                                        std::size_t(g.cg) * sizeof(float));
                            }
                        }
                    }
                });
                a = patches.get();
                lda = cols;
            }
            if (g.groups == 1)
                detail::pooledGemm(rows, og, cols, a, lda, 1, wp, 1, cols, op + r0 * g.o, false);
            else
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(rows), int(og), int(cols), 1.0f, a, int(lda),
                    wp + group * og * cols, int(cols), 0.0f, op + r0 * g.o + group * og, int(g.o));
        }
    }
    if (!finish.bias)
        return astype(out, outType);
    Array finished = ArrayAccess::allocate(out.shape(), outType);
    auto* to = reinterpret_cast<std::uint16_t*>(ArrayAccess::mutableBytes(finished));
    detail::parallelRange(total, 64, [&](std::int64_t r0, std::int64_t r1) {
        detail::kernels().finishBfloat16(op + r0 * g.o, r1 - r0, g.o, finish.bias, finish.relu, to + r0 * g.o);
    });
    return finished;
}

} // namespace

Array conv2d(const Array& input, const Array& weight, std::array<int, 2> stride, std::array<int, 2> padding, int groups)
{
    return conv2d(input, weight, stride, padding, groups, Array(), false);
}

Array conv2d(const Array& input, const Array& weight, std::array<int, 2> stride, std::array<int, 2> padding, int groups,
    const Array& bias, bool relu)
{
    const char* op = "conv2d";
    detail::requireValid(input, op);
    detail::requireValid(weight, op);
    if (input.ndim() != 4 || weight.ndim() != 4)
        throw Error("conv2d: input [N, H, W, C] and weight [O, KH, KW, C / groups] must be 4-d, not "
            + detail::shapeText(input.shape()) + " and " + detail::shapeText(weight.shape()));
    if (!isFloating(input.dtype()) || !isFloating(weight.dtype()))
        throw Error("conv2d: needs float operands");
    Geometry g;
    g.n = input.dim(0), g.h = input.dim(1), g.w = input.dim(2), g.c = input.dim(3);
    g.o = weight.dim(0), g.kh = weight.dim(1), g.kw = weight.dim(2), g.cg = weight.dim(3);
    g.sh = stride[0], g.sw = stride[1], g.ph = padding[0], g.pw = padding[1];
    g.groups = groups;
    if (g.sh < 1 || g.sw < 1 || g.ph < 0 || g.pw < 0)
        throw Error("conv2d: strides must be at least 1 and padding at least 0");
    if (groups < 1 || g.c % groups != 0 || g.o % groups != 0 || g.cg != g.c / groups)
        throw Error("conv2d: " + std::to_string(groups) + " groups do not fit input channels " + std::to_string(g.c)
            + " and weight " + detail::shapeText(weight.shape()));
    if (g.kh < 1 || g.kw < 1 || g.h + 2 * g.ph < g.kh || g.w + 2 * g.pw < g.kw)
        throw Error("conv2d: kernel " + detail::shapeText(weight.shape()) + " does not fit the padded input "
            + detail::shapeText(input.shape()));
    g.oh = (g.h + 2 * g.ph - g.kh) / g.sh + 1;
    g.ow = (g.w + 2 * g.pw - g.kw) / g.sw + 1;
    const Dtype outType = promoteTypes(input.dtype(), weight.dtype());
    if (!bias.isNull())
        detail::requireValid(bias, op);
    // In one pass: a bias of one value per output channel that keeps the output type.
    const bool fusable
        = !bias.isNull() && bias.ndim() == 1 && bias.dim(0) == g.o && promoteTypes(outType, bias.dtype()) == outType;
    const Array b = fusable ? detail::toFloat32Contiguous(bias) : Array();
    const RowFinish fused {fusable ? detail::elements<float>(b) : nullptr, relu};
    if (groups == 1 && g.kh * g.kw * g.c <= 32 && fusable)
        return shortPatches(input, weight, g, outType, fused);
    // The other paths finish in their pass into bfloat16 (one vector pass); other types separately.
    const bool inPass = fusable && outType == Dtype::bfloat16;
    const RowFinish finish = inPass ? fused : RowFinish {};
    Array out = groups > 1 && groups == g.c && g.o == g.c ? depthwise(input, weight, g, outType, finish)
        : groups == 1 && g.kh * g.kw * g.c <= 32          ? shortPatches(input, weight, g, outType, {})
                                                          : patchesProduct(input, weight, g, outType, finish);
    if (inPass)
        return out;
    if (bias.isNull())
        return relu ? arraykit::relu(out) : out;
    out = out + bias;
    return relu ? arraykit::relu(out) : out;
}

Array conv1d(const Array& input, const Array& weight, int stride, int padding, int groups)
{
    detail::requireValid(input, "conv1d");
    detail::requireValid(weight, "conv1d");
    if (input.ndim() != 3 || weight.ndim() != 3)
        throw Error("conv1d: input [N, L, C] and weight [O, K, C / groups] must be 3-d, not "
            + detail::shapeText(input.shape()) + " and " + detail::shapeText(weight.shape()));
    const Array out = conv2d(expandDims(input, 1), expandDims(weight, 1), {1, stride}, {0, padding}, groups);
    return squeeze(out, 1);
}

} // namespace arraykit
