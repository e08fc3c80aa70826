#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cmath>

namespace arraykit {

using detail::ArrayAccess;

namespace {

constexpr std::int64_t kChunk = 1024;

struct Reduction {
    Shape keptShape; // extents of the kept axes, in order
    Strides keptStrides; // their strides in the source view
    Shape outShape; // with or without the reduced axes as 1
    std::array<Strides, 1> reducedStrides;
    Shape reducedShape;
};

Reduction planReduction(const Array& a, std::vector<int> axes, bool keepDims, const char* op)
{
    detail::requireValid(a, op);
    std::vector<bool> reduced(static_cast<std::size_t>(a.ndim()), false);
    for (int& axis : axes) {
        axis = detail::normalizeAxis(axis, a.ndim(), op);
        if (reduced[std::size_t(axis)])
            throw Error(std::string(op) + ": axis " + std::to_string(axis) + " appears twice");
        reduced[std::size_t(axis)] = true;
    }
    Reduction r;
    for (int d = 0; d < a.ndim(); ++d) {
        const std::int64_t extent = a.shape()[std::size_t(d)];
        if (reduced[std::size_t(d)]) {
            r.reducedShape.push_back(extent);
            r.reducedStrides[0].push_back(a.strides()[std::size_t(d)]);
            if (keepDims)
                r.outShape.push_back(1);
        } else {
            r.keptShape.push_back(extent);
            r.keptStrides.push_back(a.strides()[std::size_t(d)]);
            r.outShape.push_back(extent);
        }
    }
    return r;
}

std::int64_t offsetOf(std::int64_t index, const Shape& shape, const Strides& strides)
{
    std::int64_t offset = 0;
    for (int d = int(shape.size()) - 1; d >= 0; --d) {
        offset += (index % shape[std::size_t(d)]) * strides[std::size_t(d)];
        index /= shape[std::size_t(d)];
    }
    return offset;
}

// Sums, times scale, of every output element: float arithmetic for float inputs (16 running sums
// per run, combined in double), int64 for integers.
Array reduceSum(const Array& a, const std::vector<int>& axes, bool keepDims, bool takeMean, const char* op)
{
    const Reduction r = planReduction(a, axes, keepDims, op);
    if (a.dtype() == Dtype::complex64)
        throw Error(std::string(op) + ": complex64 is not supported");
    const std::int64_t count = elementCount(r.reducedShape);
    const std::int64_t outer = elementCount(r.keptShape);
    const bool integers = isIntegral(a.dtype()) && !takeMean;
    const Dtype outType = isFloating(a.dtype()) ? a.dtype() : integers ? Dtype::int32 : Dtype::float32;
    Array out = ArrayAccess::allocate(r.outShape, outType);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::byte* p = ArrayAccess::bytes(a);
    const auto plan = detail::makePlan<1>(r.reducedShape, r.reducedStrides);
    const double scale = takeMean ? (count > 0 ? 1.0 / double(count) : NAN) : 1.0;
    detail::parallelRange(outer, std::max<std::int64_t>(1, 65536 / std::max<std::int64_t>(count, 1)),
        [&](std::int64_t begin, std::int64_t end) {
            alignas(64) float buffer[kChunk];
            std::int64_t integerBuffer[kChunk];
            for (std::int64_t j = begin; j < end; ++j) {
                const std::int64_t base = offsetOf(j, r.keptShape, r.keptStrides);
                double total = 0;
                std::int64_t integerTotal = 0;
                for (std::int64_t c = 0; c < count; c += kChunk) {
                    detail::forEachSegment(plan, c, std::min(count, c + kChunk),
                        [&](const auto& offsets, std::int64_t n, const auto& steps) {
                            if (integers) {
                                detail::loadIntegers(p, a.dtype(), base + offsets[0], steps[0], n, integerBuffer);
                                for (std::int64_t i = 0; i < n; ++i)
                                    integerTotal += integerBuffer[i];
                                return;
                            }
                            const float* v = detail::loadFloats(p, a.dtype(), base + offsets[0], steps[0], n, buffer);
                            float lanes[16] = {};
                            std::int64_t i = 0;
                            for (; i + 16 <= n; i += 16)
                                for (int l = 0; l < 16; ++l)
                                    lanes[l] += v[i + l];
                            for (; i < n; ++i)
                                lanes[0] += v[i];
                            for (float lane : lanes)
                                total += lane;
                        });
                }
                if (integers) {
                    detail::storeIntegers(&integerTotal, outType, o, j, 1);
                } else {
                    const float value = float(total * scale);
                    detail::storeFloats(&value, outType, o, j, 1);
                }
            }
        });
    return out;
}

std::vector<int> allAxes(const Array& a)
{
    std::vector<int> axes(static_cast<std::size_t>(a.ndim()));
    for (int d = 0; d < a.ndim(); ++d)
        axes[std::size_t(d)] = d;
    return axes;
}

} // namespace

Array sum(const Array& a, const std::vector<int>& axes, bool keepDims)
{
    return reduceSum(a, axes, keepDims, false, "sum");
}

Array sum(const Array& a)
{
    detail::requireValid(a, "sum");
    return reduceSum(a, allAxes(a), false, false, "sum");
}

Array mean(const Array& a, const std::vector<int>& axes, bool keepDims)
{
    return reduceSum(a, axes, keepDims, true, "mean");
}

Array mean(const Array& a)
{
    detail::requireValid(a, "mean");
    return reduceSum(a, allAxes(a), false, true, "mean");
}

Array argmax(const Array& a, int axis, bool keepDims)
{
    const Reduction r = planReduction(a, {axis}, keepDims, "argmax");
    if (a.dtype() == Dtype::complex64)
        throw Error("argmax: complex64 values are not ordered");
    const std::int64_t count = r.reducedShape[0];
    if (count == 0)
        throw Error("argmax: the axis is empty");
    const std::int64_t stride = r.reducedStrides[0][0];
    const std::int64_t outer = elementCount(r.keptShape);
    Array out = ArrayAccess::allocate(r.outShape, Dtype::int32);
    auto* o = detail::mutableElements<std::int32_t>(out);
    const std::byte* p = ArrayAccess::bytes(a);
    const bool integers = isIntegral(a.dtype());
    detail::parallelRange(outer, std::max<std::int64_t>(1, 65536 / count), [&](std::int64_t begin, std::int64_t end) {
        alignas(64) float buffer[kChunk];
        std::int64_t integerBuffer[kChunk];
        for (std::int64_t j = begin; j < end; ++j) {
            const std::int64_t base = offsetOf(j, r.keptShape, r.keptStrides);
            std::int64_t best = 0;
            double bestValue = 0;
            bool bestIsNan = false;
            for (std::int64_t c = 0; c < count && !bestIsNan; c += kChunk) {
                const std::int64_t n = std::min(kChunk, count - c);
                if (integers) {
                    detail::loadIntegers(p, a.dtype(), base + c * stride, stride, n, integerBuffer);
                    for (std::int64_t i = 0; i < n; ++i)
                        if ((c == 0 && i == 0) || double(integerBuffer[i]) > bestValue) {
                            best = c + i;
                            bestValue = double(integerBuffer[i]);
                        }
                    continue;
                }
                const float* v = detail::loadFloats(p, a.dtype(), base + c * stride, stride, n, buffer);
                for (std::int64_t i = 0; i < n; ++i) {
                    if (std::isnan(v[i])) { // the first NaN wins, as in numpy
                        best = c + i;
                        bestIsNan = true;
                        break;
                    }
                    if ((c == 0 && i == 0) || v[i] > bestValue) {
                        best = c + i;
                        bestValue = v[i];
                    }
                }
            }
            o[j] = std::int32_t(best);
        }
    });
    return out;
}

Array layerNorm(const Array& x, const Array& weight, const Array& bias, float eps)
{
    detail::requireValid(x, "layerNorm");
    if (!isFloating(x.dtype()))
        throw Error(std::string("layerNorm: needs a float type, not ") + dtypeName(x.dtype()));
    if (x.ndim() == 0)
        throw Error("layerNorm: needs at least one axis");
    const std::int64_t width = x.shape().back();
    const auto parameter = [&](const Array& p, const char* name) {
        if (p.isNull())
            return Array();
        if (p.size() != width || p.ndim() != 1)
            throw Error(std::string("layerNorm: ") + name + " of shape " + detail::shapeText(p.shape())
                + " does not match the last axis " + std::to_string(width));
        return detail::toFloat32Contiguous(p);
    };
    const Array w = parameter(weight, "weight");
    const Array b = parameter(bias, "bias");
    const float* pw = w.isNull() ? nullptr : detail::elements<float>(w);
    const float* pb = b.isNull() ? nullptr : detail::elements<float>(b);
    const Array source = contiguous(x);
    const std::byte* s = ArrayAccess::bytes(source);
    Array out = ArrayAccess::allocate(x.shape(), x.dtype());
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::int64_t rows = width == 0 ? 0 : x.size() / width;
    detail::parallelRange(rows, std::max<std::int64_t>(1, 16384 / std::max<std::int64_t>(width, 1)),
        [&](std::int64_t begin, std::int64_t end) {
            std::vector<float> buffer(static_cast<std::size_t>(width)), result(static_cast<std::size_t>(width));
            for (std::int64_t row = begin; row < end; ++row) {
                const float* v = detail::loadFloats(s, x.dtype(), row * width, 1, width, buffer.data());
                double total = 0;
                for (std::int64_t i = 0; i < width; ++i)
                    total += v[i];
                const float mu = float(total / double(width));
                double squares = 0;
                for (std::int64_t i = 0; i < width; ++i) {
                    const float d = v[i] - mu;
                    squares += double(d) * d;
                }
                const float inv = 1.0f / std::sqrt(float(squares / double(width)) + eps);
                for (std::int64_t i = 0; i < width; ++i) {
                    float y = (v[i] - mu) * inv;
                    if (pw)
                        y *= pw[i];
                    if (pb)
                        y += pb[i];
                    result[std::size_t(i)] = y;
                }
                detail::storeFloats(result.data(), x.dtype(), o, row * width, width);
            }
        });
    return out;
}

} // namespace arraykit
