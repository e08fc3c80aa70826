#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>

namespace arraykit {

using detail::ArrayAccess;

namespace {
constexpr std::int64_t kQueryBlock = 64;
}

Array scaledDotProductAttention(const Array& q, const Array& k, const Array& v, float scale, const Array& mask)
{
    const char* op = "scaledDotProductAttention";
    detail::requireValid(q, op);
    detail::requireValid(k, op);
    detail::requireValid(v, op);
    if (q.ndim() != 4 || k.ndim() != 4 || v.ndim() != 4)
        throw Error("scaledDotProductAttention: q, k and v must be [B, H, L, D], not " + detail::shapeText(q.shape())
            + ", " + detail::shapeText(k.shape()) + ", " + detail::shapeText(v.shape()));
    if (!isFloating(q.dtype()) || !isFloating(k.dtype()) || !isFloating(v.dtype()))
        throw Error("scaledDotProductAttention: needs float operands");
    const std::int64_t batches = q.dim(0), heads = q.dim(1), queries = q.dim(2), depth = q.dim(3);
    const std::int64_t keys = k.dim(2), valueDepth = v.dim(3);
    if (k.dim(0) != batches || v.dim(0) != batches || k.dim(1) != heads || v.dim(1) != heads || k.dim(3) != depth
        || v.dim(2) != keys)
        throw Error("scaledDotProductAttention: shapes " + detail::shapeText(q.shape()) + ", "
            + detail::shapeText(k.shape()) + ", " + detail::shapeText(v.shape()) + " do not fit together");
    if (keys == 0)
        throw Error("scaledDotProductAttention: there are no keys to attend to");
    const Shape scoreShape {batches, heads, queries, keys};
    Strides maskStrides;
    if (!mask.isNull()) {
        if (mask.dtype() == Dtype::complex64)
            throw Error("scaledDotProductAttention: the mask must be real");
        maskStrides = detail::broadcastStrides(mask, scoreShape, op);
    }
    const Array qf = detail::toFloat32Contiguous(q);
    const Array kf = detail::toFloat32Contiguous(k);
    const Array vf = detail::toFloat32Contiguous(v);
    Array out = ArrayAccess::allocate({batches, heads, queries, valueDepth}, q.dtype());
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::int64_t pairs = batches * heads;
    if (out.size() == 0)
        return out;

    // Keys (as K^T) and values packed once per head, read by every query block of that head.
    const std::int64_t keySize = detail::packedBSize(depth, keys);
    const std::int64_t valueSize = detail::packedBSize(keys, valueDepth);
    detail::AlignedFloats packedKeys = detail::allocateFloats(pairs * keySize);
    detail::AlignedFloats packedValues = detail::allocateFloats(pairs * valueSize);
    detail::ThreadPool::shared().parallelFor(pairs, [&](std::int64_t p) {
        const float* kp = detail::elements<float>(kf) + p * keys * depth;
        const float* vp = detail::elements<float>(vf) + p * keys * valueDepth;
        detail::packB(kp, 1, depth, depth, keys, packedKeys.get() + p * keySize);
        detail::packB(vp, valueDepth, 1, keys, valueDepth, packedValues.get() + p * valueSize);
    });

    const std::int64_t blocks = (queries + kQueryBlock - 1) / kQueryBlock;
    const std::byte* maskBytes = mask.isNull() ? nullptr : ArrayAccess::bytes(mask);
    detail::ThreadPool::shared().parallelFor(pairs * blocks, [&](std::int64_t task) {
        const std::int64_t p = task / blocks, block = task % blocks;
        const std::int64_t b = p / heads, h = p % heads;
        const std::int64_t q0 = block * kQueryBlock;
        const std::int64_t rows = std::min(kQueryBlock, queries - q0);
        const float* qp = detail::elements<float>(qf) + (p * queries + q0) * depth;
        detail::AlignedFloats packedQ = detail::allocateFloats(detail::packedASize(rows, depth));
        detail::packA(qp, depth, 1, rows, depth, packedQ.get());
        detail::AlignedFloats scores = detail::allocateFloats(rows * keys);
        detail::gemmPacked(rows, keys, depth, packedQ.get(), packedKeys.get() + p * keySize, scores.get(), keys);
        std::vector<float> maskRow(static_cast<std::size_t>(keys)), sums(static_cast<std::size_t>(rows));
        for (std::int64_t i = 0; i < rows; ++i) {
            float* row = scores.get() + i * keys;
            for (std::int64_t j = 0; j < keys; ++j)
                row[j] *= scale;
            if (maskBytes) {
                const std::int64_t offset = b * maskStrides[0] + h * maskStrides[1] + (q0 + i) * maskStrides[2];
                const float* m
                    = detail::loadFloats(maskBytes, mask.dtype(), offset, maskStrides[3], keys, maskRow.data());
                for (std::int64_t j = 0; j < keys; ++j)
                    row[j] += m[j];
            }
            sums[std::size_t(i)] = detail::kernels().softmaxRow(row, row, keys);
        }
        detail::AlignedFloats packedP = detail::allocateFloats(detail::packedASize(rows, keys));
        detail::packA(scores.get(), keys, 1, rows, keys, packedP.get());
        detail::AlignedFloats result = detail::allocateFloats(rows * valueDepth);
        detail::gemmPacked(
            rows, valueDepth, keys, packedP.get(), packedValues.get() + p * valueSize, result.get(), valueDepth);
        for (std::int64_t i = 0; i < rows; ++i) {
            float* row = result.get() + i * valueDepth;
            const float inverse = 1.0f / sums[std::size_t(i)];
            for (std::int64_t j = 0; j < valueDepth; ++j)
                row[j] *= inverse;
            detail::storeFloats(row, q.dtype(), o, (p * queries + q0 + i) * valueDepth, valueDepth);
        }
    });
    return out;
}

} // namespace arraykit
