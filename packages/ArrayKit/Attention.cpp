#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <vector>

namespace arraykit {

using detail::ArrayAccess;

namespace {

constexpr std::int64_t kQueryBlock = 64;

// Where one operand's rows lie: row i of pair p (batch and head) at base + p * pairStride + i * rowStride,
// its elements consecutive.
struct Rows {
    const float* base;
    std::int64_t pairStride, rowStride;
    const float* at(std::int64_t p, std::int64_t i) const { return base + p * pairStride + i * rowStride; }
};

// softmax(q k^T * scale [+ mask]) v for every pair; addMask(p, query, row) adds the mask to a row of scores,
// store(p, query, row) takes a finished row. Keys (as K^T) and values are packed once per pair, read by
// every query block of that pair.
template<class AddMask, class Store>
void attendPairs(Rows q, Rows k, Rows v, std::int64_t pairs, std::int64_t queries, std::int64_t keys,
    std::int64_t depth, std::int64_t valueDepth, float scale, const AddMask& addMask, const Store& store)
{
    const std::int64_t keySize = detail::packedBSize(depth, keys);
    const std::int64_t valueSize = detail::packedBSize(keys, valueDepth);
    detail::AlignedFloats packedKeys = detail::allocateFloats(pairs * keySize);
    detail::AlignedFloats packedValues = detail::allocateFloats(pairs * valueSize);
    detail::ThreadPool::shared().parallelFor(pairs, [&](std::int64_t p) {
        detail::packB(k.at(p, 0), 1, k.rowStride, depth, keys, packedKeys.get() + p * keySize);
        detail::packB(v.at(p, 0), v.rowStride, 1, keys, valueDepth, packedValues.get() + p * valueSize);
    });

    const std::int64_t blocks = (queries + kQueryBlock - 1) / kQueryBlock;
    detail::ThreadPool::shared().parallelFor(pairs * blocks, [&](std::int64_t task) {
        const std::int64_t p = task / blocks, block = task % blocks;
        const std::int64_t q0 = block * kQueryBlock;
        const std::int64_t rows = std::min(kQueryBlock, queries - q0);
        detail::AlignedFloats packedQ = detail::allocateFloats(detail::packedASize(rows, depth));
        detail::packA(q.at(p, q0), q.rowStride, 1, rows, depth, packedQ.get());
        detail::AlignedFloats scores = detail::allocateFloats(rows * keys);
        detail::gemmPacked(rows, keys, depth, packedQ.get(), packedKeys.get() + p * keySize, scores.get(), keys);
        std::vector<float> sums(static_cast<std::size_t>(rows));
        for (std::int64_t i = 0; i < rows; ++i) {
            float* row = scores.get() + i * keys;
            for (std::int64_t j = 0; j < keys; ++j)
                row[j] *= scale;
            addMask(p, q0 + i, row);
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
            store(p, q0 + i, row);
        }
    });
}

} // namespace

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
    if (out.size() == 0)
        return out;

    const std::byte* maskBytes = mask.isNull() ? nullptr : ArrayAccess::bytes(mask);
    const auto addMask = [&](std::int64_t p, std::int64_t query, float* row) {
        if (!maskBytes)
            return;
        thread_local std::vector<float> maskRow;
        maskRow.resize(std::size_t(keys));
        const std::int64_t b = p / heads, h = p % heads;
        const std::int64_t offset = b * maskStrides[0] + h * maskStrides[1] + query * maskStrides[2];
        const float* m = detail::loadFloats(maskBytes, mask.dtype(), offset, maskStrides[3], keys, maskRow.data());
        for (std::int64_t j = 0; j < keys; ++j)
            row[j] += m[j];
    };
    const auto store = [&](std::int64_t p, std::int64_t query, const float* row) {
        detail::storeFloats(row, q.dtype(), o, (p * queries + query) * valueDepth, valueDepth);
    };
    attendPairs({detail::elements<float>(qf), queries * depth, depth},
        {detail::elements<float>(kf), keys * depth, depth},
        {detail::elements<float>(vf), keys * valueDepth, valueDepth}, batches * heads, queries, keys, depth, valueDepth,
        scale, addMask, store);
    return out;
}

void multiHeadAttention(const float* q, const float* k, const float* v, std::int64_t pitch, std::int64_t length,
    std::int64_t heads, std::int64_t depth, float scale, float* out, std::int64_t outPitch)
{
    if (length <= 0 || heads <= 0)
        return;
    const auto noMask = [](std::int64_t, std::int64_t, float*) {};
    const auto store = [&](std::int64_t h, std::int64_t query, const float* row) {
        std::copy_n(row, depth, out + query * outPitch + h * depth);
    };
    attendPairs({q, depth, pitch}, {k, depth, pitch}, {v, depth, pitch}, heads, length, length, depth, depth, scale,
        noMask, store);
}

} // namespace arraykit
