#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <cblas.h>
#include <climits>
#include <cstring>
#include <optional>

namespace arraykit {

using detail::ArrayAccess;

namespace {

// How BLAS can read a strided R x C matrix: as stored (row-major) or transposed, with a leading
// dimension; nothing when neither fits.
struct BlasLayout {
    bool transposed;
    std::int64_t ld;
};

std::optional<BlasLayout> blasLayout(
    std::int64_t rows, std::int64_t cols, std::int64_t rowStride, std::int64_t colStride)
{
    if ((cols == 1 || colStride == 1) && (rows == 1 || rowStride >= std::max<std::int64_t>(cols, 1)))
        return BlasLayout {false, rows == 1 ? std::max<std::int64_t>(cols, 1) : rowStride};
    if ((rows == 1 || rowStride == 1) && (cols == 1 || colStride >= std::max<std::int64_t>(rows, 1)))
        return BlasLayout {true, cols == 1 ? std::max<std::int64_t>(rows, 1) : colStride};
    return std::nullopt;
}

// The weight types the few-row kernels read as stored.
std::optional<detail::WeightType> fewRowType(Dtype dtype)
{
    switch (dtype) {
    case Dtype::float32:
        return detail::WeightType::float32;
    case Dtype::float16:
        return detail::WeightType::float16;
    case Dtype::bfloat16:
        return detail::WeightType::bfloat16;
    default:
        return std::nullopt;
    }
}

// Strides of x's batch axes (all but the last two) aligned to the broadcast batch shape.
Strides batchStrides(const Array& x, const Shape& batch, const char* op)
{
    Strides strides(batch.size(), 0);
    const int own = x.ndim() - 2;
    const std::size_t lead = batch.size() - std::size_t(own);
    for (int d = 0; d < own; ++d) {
        const std::int64_t extent = x.shape()[std::size_t(d)];
        if (extent != 1 && extent != batch[lead + std::size_t(d)])
            throw Error(std::string(op) + ": batch axes do not broadcast");
        strides[lead + std::size_t(d)] = extent == 1 ? 0 : x.strides()[std::size_t(d)];
    }
    return strides;
}

std::int64_t batchOffset(std::int64_t index, const Shape& batch, const Strides& strides)
{
    std::int64_t offset = 0;
    for (int d = int(batch.size()) - 1; d >= 0; --d) {
        offset += (index % batch[std::size_t(d)]) * strides[std::size_t(d)];
        index /= batch[std::size_t(d)];
    }
    return offset;
}

void requireBlasSize(std::int64_t value, const char* op)
{
    if (value > INT_MAX)
        throw Error(std::string(op) + ": a matrix extent is too large for BLAS");
}

// alpha * a x b (+ beta * c, broadcast), as float32 [batch..., M, N].
Array product(Array a, Array b, const Array* c, float alpha, float beta, const char* op)
{
    detail::requireValid(a, op);
    detail::requireValid(b, op);
    if (!isFloating(a.dtype()) || !isFloating(b.dtype()))
        throw Error(
            std::string(op) + ": needs float operands, not " + dtypeName(a.dtype()) + " and " + dtypeName(b.dtype()));
    const bool rowVector = a.ndim() == 1, columnVector = b.ndim() == 1;
    if (a.ndim() == 0 || b.ndim() == 0)
        throw Error(std::string(op) + ": operands need at least one axis");
    if (rowVector)
        a = expandDims(a, 0);
    if (columnVector)
        b = expandDims(b, 1);
    const std::int64_t m = a.dim(-2), k = a.dim(-1), n = b.dim(-1);
    if (b.dim(-2) != k)
        throw Error(std::string(op) + ": inner extents differ, " + detail::shapeText(a.shape()) + " x "
            + detail::shapeText(b.shape()));
    const Shape batch = detail::broadcastShapes(
        Shape(a.shape().begin(), a.shape().end() - 2), Shape(b.shape().begin(), b.shape().end() - 2), op);
    Shape outShape = batch;
    outShape.push_back(m);
    outShape.push_back(n);
    const std::int64_t batches = elementCount(batch);

    Array result = ArrayAccess::allocate(outShape, Dtype::float32);
    float* r = detail::mutableElements<float>(result);
    const bool withC = c != nullptr && beta != 0.0f;
    if (withC) {
        const Array init = contiguous(astype(broadcastTo(*c, outShape), Dtype::float32));
        std::memcpy(r, detail::elements<float>(init), std::size_t(result.size()) * sizeof(float));
    }
    if (result.size() == 0)
        return result;
    if (k == 0) {
        if (!withC)
            std::memset(r, 0, std::size_t(result.size()) * sizeof(float));
        else
            for (std::int64_t i = 0; i < result.size(); ++i)
                r[i] *= beta;
        return result;
    }

    // A few rows (one token or frame at a time): the weights streamed once in their own type, along
    // their rows when stored transposed (a linear layer) or along runs of columns when stored as is.
    const std::int64_t rowStrideB = b.strides()[std::size_t(b.ndim() - 2)];
    const std::int64_t colStrideB = b.strides()[std::size_t(b.ndim() - 1)];
    const auto weightType = fewRowType(b.dtype());
    const bool alongRows = (rowStrideB == 1 || k == 1) && (colStrideB > 0 || n == 1);
    const bool alongColumns = (colStrideB == 1 || n == 1) && (rowStrideB > 0 || k == 1);
    if (weightType && m <= detail::kFewRows && (alongRows || alongColumns)) {
        const Array x = contiguous(astype(a, Dtype::float32));
        const Strides sx = batchStrides(x, batch, op), sb = batchStrides(b, batch, op);
        const std::byte* w = ArrayAccess::bytes(b);
        const std::size_t size = b.dtype() == Dtype::float32 ? 4 : 2;
        const auto& kr = detail::kernels();
        std::vector<float> dots(std::size_t(m * n));
        for (std::int64_t i = 0; i < batches; ++i) {
            const float* xi = detail::elements<float>(x) + batchOffset(i, batch, sx);
            const std::byte* wi = w + std::size_t(batchOffset(i, batch, sb)) * size;
            float* ri = r + i * m * n;
            if (alongRows) {
                const std::int64_t ldw = n == 1 ? k : colStrideB;
                detail::parallelRange(n, 32, [&](std::int64_t n0, std::int64_t n1) {
                    kr.rowDots(xi, m, k, wi, *weightType, ldw, n0, n1, k, dots.data() + n0, n);
                });
            } else {
                // Blocks of 64 columns: every block but the last is made of whole vectors.
                const std::int64_t ldw = k == 1 ? n : rowStrideB;
                detail::parallelRange((n + 63) / 64, 1, [&](std::int64_t b0, std::int64_t b1) {
                    const std::int64_t n0 = b0 * 64, n1 = std::min(n, b1 * 64);
                    kr.columnDots(xi, m, k, wi, *weightType, ldw, n0, n1, k, dots.data() + n0, n);
                });
            }
            for (std::int64_t j = 0; j < m * n; ++j)
                ri[j] = alpha * dots[std::size_t(j)] + (withC ? beta * ri[j] : 0.0f);
        }
        return result;
    }

    if (a.dtype() != Dtype::float32)
        a = astype(a, Dtype::float32);
    if (b.dtype() != Dtype::float32)
        b = astype(b, Dtype::float32);
    auto layoutOf = [&](Array& x, std::int64_t rows, std::int64_t cols) {
        auto layout
            = blasLayout(rows, cols, x.strides()[std::size_t(x.ndim() - 2)], x.strides()[std::size_t(x.ndim() - 1)]);
        if (!layout) {
            x = contiguous(x);
            layout = blasLayout(
                rows, cols, x.strides()[std::size_t(x.ndim() - 2)], x.strides()[std::size_t(x.ndim() - 1)]);
        }
        return *layout;
    };
    // A batch of products (attention's position scores: one per head): each runs on one pool thread with
    // the library's own kernel. Through OpenBLAS they would run one after another, and its idle threads
    // then spin for a long while, taking the cores the pool's next operation needs.
    if (batches > 1 && m > 8 && !withC && alpha == 1.0f) {
        const Strides sa = batchStrides(a, batch, op), sb = batchStrides(b, batch, op);
        const float* pa = detail::elements<float>(a);
        const float* pb = detail::elements<float>(b);
        const std::int64_t rowA = a.strides()[std::size_t(a.ndim() - 2)], colA = a.strides()[std::size_t(a.ndim() - 1)];
        const std::int64_t rowB = b.strides()[std::size_t(b.ndim() - 2)], colB = b.strides()[std::size_t(b.ndim() - 1)];
        const std::int64_t sizeB = detail::packedBSize(k, n);
        detail::AlignedFloats packedB = detail::allocateFloats(batches * sizeB);
        detail::ThreadPool::shared().parallelFor(batches, [&](std::int64_t i) {
            detail::packB(pb + batchOffset(i, batch, sb), rowB, colB, k, n, packedB.get() + i * sizeB);
        });
        const int mr = detail::kernels().mr;
        const std::int64_t rowBlock = std::max<std::int64_t>(mr, 64 / mr * mr);
        const std::int64_t blocks = (m + rowBlock - 1) / rowBlock;
        detail::ThreadPool::shared().parallelFor(batches * blocks, [&](std::int64_t task) {
            const std::int64_t i = task / blocks, r0 = task % blocks * rowBlock;
            const std::int64_t rows = std::min(rowBlock, m - r0);
            detail::AlignedFloats packedA = detail::allocateFloats(detail::packedASize(rows, k));
            detail::packA(pa + batchOffset(i, batch, sa) + r0 * rowA, rowA, colA, rows, k, packedA.get());
            detail::gemmPacked(rows, n, k, packedA.get(), packedB.get() + i * sizeB, r + i * m * n + r0 * n, n);
        });
        return result;
    }

    // One product of more rows: the library's own kernel on the pool as well. OpenBLAS's threads would
    // spin on after it, through the pool's next operations.
    if (batches == 1 && m > 8 && alpha == 1.0f && (!withC || beta == 1.0f)) {
        detail::pooledGemm(m, n, k, detail::elements<float>(a), a.strides()[std::size_t(a.ndim() - 2)],
            a.strides()[std::size_t(a.ndim() - 1)], detail::elements<float>(b), b.strides()[std::size_t(b.ndim() - 2)],
            b.strides()[std::size_t(b.ndim() - 1)], r, withC);
        return result;
    }
    const BlasLayout la = layoutOf(a, m, k);
    const BlasLayout lb = layoutOf(b, k, n);
    for (std::int64_t v : {m, n, k, la.ld, lb.ld})
        requireBlasSize(v, op);
    detail::ThreadPool::shared().threadCount(); // OpenBLAS's thread count follows the pool's setting
    const Strides sa = batchStrides(a, batch, op), sb = batchStrides(b, batch, op);
    const float* pa = detail::elements<float>(a);
    const float* pb = detail::elements<float>(b);
    const float betaBlas = withC ? beta : 0.0f;
    for (std::int64_t i = 0; i < batches; ++i) {
        const float* ai = pa + batchOffset(i, batch, sa);
        const float* bi = pb + batchOffset(i, batch, sb);
        float* ri = r + i * m * n;
        if (m == 1) {
            // y = x B: B as stored is K x N; BLAS's gemv wants the matrix it multiplies.
            const std::int64_t incx = la.transposed ? la.ld : 1;
            if (!lb.transposed)
                cblas_sgemv(
                    CblasRowMajor, CblasTrans, int(k), int(n), alpha, bi, int(lb.ld), ai, int(incx), betaBlas, ri, 1);
            else
                cblas_sgemv(
                    CblasRowMajor, CblasNoTrans, int(n), int(k), alpha, bi, int(lb.ld), ai, int(incx), betaBlas, ri, 1);
            continue;
        }
        cblas_sgemm(CblasRowMajor, la.transposed ? CblasTrans : CblasNoTrans, lb.transposed ? CblasTrans : CblasNoTrans,
            int(m), int(n), int(k), alpha, ai, int(la.ld), bi, int(lb.ld), betaBlas, ri, int(n));
    }
    return result;
}

Array finish(Array result, Dtype outType, bool rowVector, bool columnVector)
{
    if (columnVector)
        result = squeeze(result, -1);
    if (rowVector)
        result = squeeze(result, columnVector ? -1 : -2);
    return astype(result, outType);
}

} // namespace

Array matmul(const Array& a, const Array& b)
{
    detail::requireValid(a, "matmul");
    detail::requireValid(b, "matmul");
    Array result = product(a, b, nullptr, 1.0f, 0.0f, "matmul");
    return finish(std::move(result), promoteTypes(a.dtype(), b.dtype()), a.ndim() == 1, b.ndim() == 1);
}

Array addmm(const Array& c, const Array& a, const Array& b, float alpha, float beta)
{
    detail::requireValid(c, "addmm");
    detail::requireValid(a, "addmm");
    detail::requireValid(b, "addmm");
    Array result = product(a, b, &c, alpha, beta, "addmm");
    return finish(
        std::move(result), promoteTypes(promoteTypes(a.dtype(), b.dtype()), c.dtype()), a.ndim() == 1, b.ndim() == 1);
}

PackedWeights::PackedWeights(const Array& w)
{
    detail::requireValid(w, "PackedWeights");
    if (w.ndim() != 2 || !isFloating(w.dtype()))
        throw Error("PackedWeights: needs a 2-d float matrix [N, K], not " + detail::shapeText(w.shape()) + " "
            + dtypeName(w.dtype()));
    const Array stored = w.dtype() == Dtype::float16 || w.dtype() == Dtype::bfloat16 ? w : astype(w, Dtype::float32);
    m_dtype = w.dtype();
    m_panels = detail::packPanels(ArrayAccess::bytes(stored), *fewRowType(stored.dtype()), stored.dim(0), stored.dim(1),
        stored.strides()[0], stored.strides()[1]);
}

std::int64_t PackedWeights::outputs() const
{
    return m_panels ? m_panels->n : 0;
}

std::int64_t PackedWeights::inputs() const
{
    return m_panels ? m_panels->k : 0;
}

Array matmul(const Array& x, const PackedWeights& w)
{
    const char* op = "matmul";
    detail::requireValid(x, op);
    if (w.isNull())
        throw Error("matmul: the packed weights are empty");
    if (!isFloating(x.dtype()) || x.ndim() < 1)
        throw Error("matmul: x must be a float array with at least one axis");
    if (x.dim(-1) != w.inputs())
        throw Error("matmul: x's last extent " + std::to_string(x.dim(-1)) + " does not match the "
            + std::to_string(w.inputs()) + " inputs of the packed weights");
    const Array xf = detail::toFloat32Contiguous(x);
    Shape outShape(x.shape().begin(), x.shape().end() - 1);
    const std::int64_t m = elementCount(outShape);
    outShape.push_back(w.outputs());
    Array y = ArrayAccess::allocate(outShape, Dtype::float32);
    detail::packedProduct(*w.m_panels, detail::elements<float>(xf), m, detail::mutableElements<float>(y));
    return astype(y, promoteTypes(x.dtype(), w.dtype()));
}

namespace {

// One plane's parts, referred to in place: a product of one token makes no copy of its arrays.
struct PlaneRef {
    const Array* w;
    const Array* scales;
    const Array* biases;
};

// a's floats as stored when it is contiguous float32, else a converted copy kept in `held`.
const float* floatsOf(const Array& a, std::vector<Array>& held)
{
    if (a.dtype() == Dtype::float32 && a.isContiguous())
        return detail::elements<float>(a);
    held.push_back(detail::toFloat32Contiguous(a));
    return detail::elements<float>(held.back());
}

// Checks one plane against the first one's shape and returns its parts in the kernel's form; n and k
// come from the first plane.
detail::QuantizedPlaneData checkPlane(
    const PlaneRef& plane, std::int64_t& n, std::int64_t& k, int groupSize, bool first, std::vector<Array>& held)
{
    const char* op = "quantizedMatmul";
    detail::requireValid(*plane.w, op);
    detail::requireValid(*plane.scales, op);
    detail::requireValid(*plane.biases, op);
    const Array& w = *plane.w;
    if (w.dtype() != Dtype::uint32 || w.ndim() != 2)
        throw Error("quantizedMatmul: the codes must be a 2-d uint32 array, not " + detail::shapeText(w.shape()) + " "
            + dtypeName(w.dtype()));
    if (first) {
        n = w.dim(0);
        k = w.dim(1) * 16;
    } else if (w.dim(0) != n || w.dim(1) * 16 != k) {
        throw Error("quantizedMatmul: planes of shapes " + detail::shapeText(w.shape()) + " and "
            + detail::shapeText({n, k / 16}) + " do not add up");
    }
    if (k % groupSize != 0)
        throw Error("quantizedMatmul: " + std::to_string(k) + " columns do not split into groups of "
            + std::to_string(groupSize));
    const std::int64_t groups = k / groupSize;
    const auto grouped = [&](const Array& a) { return a.ndim() == 2 && a.dim(0) == n && a.dim(1) == groups; };
    if (!grouped(*plane.scales) || !grouped(*plane.biases))
        throw Error("quantizedMatmul: scales and biases must have shape " + detail::shapeText({n, groups})
            + ", not " + detail::shapeText(plane.scales->shape()) + " and " + detail::shapeText(plane.biases->shape()));
    const std::uint32_t* codes = nullptr;
    if (w.isContiguous()) {
        codes = detail::elements<std::uint32_t>(w);
    } else {
        held.push_back(contiguous(w));
        codes = detail::elements<std::uint32_t>(held.back());
    }
    const float* scales = floatsOf(*plane.scales, held);
    return {codes, scales, floatsOf(*plane.biases, held)};
}

// Planes up to this many are checked into the stack.
constexpr std::size_t kInlinePlanes = 4;

template<class PlaneAt>
Array quantizedProduct(const Array& x, std::size_t planeCount, const PlaneAt& planeAt, bool transpose, int groupSize,
    int bits, const Array& bias)
{
    const char* op = "quantizedMatmul";
    detail::requireValid(x, op);
    if (bits != 2 || !transpose)
        throw Error("quantizedMatmul: only 2-bit codes with transposed weights are supported");
    if (groupSize <= 0 || groupSize % 16 != 0)
        throw Error(
            "quantizedMatmul: the group size must be a positive multiple of 16, not " + std::to_string(groupSize));
    if (planeCount == 0)
        throw Error("quantizedMatmul: no planes");
    if (!isFloating(x.dtype()) || x.ndim() < 1)
        throw Error("quantizedMatmul: x must be a float array with at least one axis");
    std::int64_t n = 0, k = 0;
    // Arrays converted or made contiguous live here until the product is done; none for inputs that
    // are float32 (codes: uint32) and contiguous already.
    std::vector<Array> held;
    detail::QuantizedPlaneData inlineData[kInlinePlanes];
    std::vector<detail::QuantizedPlaneData> moreData(planeCount > kInlinePlanes ? planeCount : 0);
    detail::QuantizedPlaneData* data = planeCount > kInlinePlanes ? moreData.data() : inlineData;
    for (std::size_t i = 0; i < planeCount; ++i)
        data[i] = checkPlane(planeAt(i), n, k, groupSize, i == 0, held);
    if (x.dim(-1) != k)
        throw Error("quantizedMatmul: x's last extent " + std::to_string(x.dim(-1)) + " does not match the "
            + std::to_string(k) + " columns of the codes");
    if (!bias.isNull()) {
        detail::requireValid(bias, op);
        if (!isFloating(bias.dtype()) || bias.ndim() != 1 || bias.dim(0) != n)
            throw Error("quantizedMatmul: the bias must be a float vector of " + std::to_string(n) + " values, not "
                + detail::shapeText(bias.shape()) + " " + dtypeName(bias.dtype()));
    }
    const float* xp = floatsOf(x, held);
    Shape outShape(x.shape().begin(), x.shape().end() - 1);
    const std::int64_t m = elementCount(outShape);
    outShape.push_back(n);
    Array y = ArrayAccess::allocate(outShape, Dtype::float32);
    float* yp = detail::mutableElements<float>(y);
    if (bias.isNull() && x.dtype() == Dtype::float32) {
        detail::quantizedGemm(xp, m, k, data, int(planeCount), n, groupSize, yp);
        return y;
    }
    // The bias and the rounding to x's type on each block as it is finished, while it is in cache.
    const float* bp = bias.isNull() ? nullptr : floatsOf(bias, held);
    Array out = x.dtype() == Dtype::float32 ? y : ArrayAccess::allocate(outShape, x.dtype());
    std::byte* o = ArrayAccess::mutableBytes(out);
    const detail::BlockFinish finish = [&](std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1) {
        for (std::int64_t r = r0; r < r1; ++r) {
            float* row = yp + r * n;
            if (bp)
                for (std::int64_t j = c0; j < c1; ++j)
                    row[j] += bp[j];
            if (x.dtype() != Dtype::float32)
                detail::storeFloats(row + c0, x.dtype(), o, r * n + c0, c1 - c0);
        }
    };
    detail::quantizedGemm(xp, m, k, data, int(planeCount), n, groupSize, yp, &finish);
    return out;
}

Array quantizedPlanesProduct(const Array& x, const std::vector<QuantizedPlane>& planes, int groupSize, int bits,
    const Array& bias)
{
    return quantizedProduct(
        x, planes.size(),
        [&](std::size_t i) {
            return PlaneRef {&planes[i].w, &planes[i].scales, &planes[i].biases};
        },
        true, groupSize, bits, bias);
}

} // namespace

Array quantizedMatmul(
    const Array& x, const Array& w, const Array& scales, const Array& biases, bool transpose, int groupSize, int bits)
{
    const PlaneRef plane {&w, &scales, &biases};
    return quantizedProduct(
        x, 1, [&](std::size_t) { return plane; }, transpose, groupSize, bits, Array());
}

Array quantizedMatmulSum(const Array& x, const std::vector<QuantizedPlane>& planes, int groupSize, int bits)
{
    return quantizedPlanesProduct(x, planes, groupSize, bits, Array());
}

Array quantizedMatmulSum(
    const Array& x, const std::vector<QuantizedPlane>& planes, const Array& bias, int groupSize, int bits)
{
    return quantizedPlanesProduct(x, planes, groupSize, bits, bias);
}

} // namespace arraykit
