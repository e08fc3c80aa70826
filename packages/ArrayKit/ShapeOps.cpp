#include "packages/ArrayKit/Ops.h"

#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/ArrayAccess.h"
#include "packages/ArrayKit/detail/Convert.h"
#include "packages/ArrayKit/detail/Copy.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace arraykit {

using detail::ArrayAccess;

namespace {

template<class T> void fillWith(std::byte* out, std::int64_t n, T value)
{
    T* p = reinterpret_cast<T*>(out);
    std::fill(p, p + n, value);
}

void fillArray(Array& out, double value)
{
    const std::int64_t n = out.size();
    std::byte* o = ArrayAccess::mutableBytes(out);
    switch (out.dtype()) {
    case Dtype::boolean:
        fillWith<std::uint8_t>(o, n, value != 0);
        break;
    case Dtype::int32:
        fillWith<std::int32_t>(o, n, std::int32_t(value));
        break;
    case Dtype::uint32:
        fillWith<std::uint32_t>(o, n, std::uint32_t(std::int64_t(value)));
        break;
    case Dtype::float16:
        fillWith<std::uint16_t>(o, n, float16FromFloat(float(value)));
        break;
    case Dtype::bfloat16:
        fillWith<std::uint16_t>(o, n, bfloat16FromFloat(float(value)));
        break;
    case Dtype::float32:
        fillWith<float>(o, n, float(value));
        break;
    case Dtype::complex64:
        fillWith<std::complex<float>>(o, n, std::complex<float>(float(value), 0.0f));
        break;
    }
}

void checkShape(const Shape& shape, const char* op)
{
    for (auto extent : shape)
        if (extent < 0)
            throw Error(std::string(op) + ": negative extent in shape " + detail::shapeText(shape));
}

} // namespace

namespace detail {

void copyStrided(const Array& src, std::byte* dst, const Strides& dstStrides)
{
    const std::int64_t total = src.size();
    if (total == 0)
        return;
    const auto plan = makePlan<2>(src.shape(), {dstStrides, src.strides()});
    const std::int64_t item = std::int64_t(itemSize(src.dtype()));
    const std::byte* s = ArrayAccess::bytes(src);
    parallelRange(total, 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        forEachSegment(plan, begin, end, [&](const auto& offsets, std::int64_t n, const auto& steps) {
            std::byte* d = dst + offsets[0] * item;
            const std::byte* from = s + offsets[1] * item;
            if (steps[0] == 1 && steps[1] == 1) {
                std::memcpy(d, from, std::size_t(n * item));
                return;
            }
            for (std::int64_t i = 0; i < n; ++i)
                std::memcpy(d + i * steps[0] * item, from + i * steps[1] * item, std::size_t(item));
        });
    });
}

} // namespace detail

Array zeros(const Shape& shape, Dtype dtype)
{
    return full(shape, 0, dtype);
}

Array ones(const Shape& shape, Dtype dtype)
{
    return full(shape, 1, dtype);
}

Array full(const Shape& shape, double value, Dtype dtype)
{
    checkShape(shape, "full");
    Array out = ArrayAccess::allocate(shape, dtype);
    fillArray(out, value);
    return out;
}

Array arange(double start, double stop, double step, Dtype dtype)
{
    if (step == 0 || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step))
        throw Error("arange: the step must be nonzero and the bounds finite");
    const double span = std::ceil((stop - start) / step);
    const std::int64_t count = span > 0 ? std::int64_t(span) : 0;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[std::size_t(i)] = float(start + double(i) * step);
    if (dtype == Dtype::int32 || dtype == Dtype::uint32) {
        std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i)
            ints[std::size_t(i)] = std::int32_t(std::llround(start + double(i) * step));
        return astype(Array::fromVector(std::move(ints), {count}), dtype);
    }
    return astype(Array::fromVector(std::move(values), {count}), dtype);
}

Array contiguous(const Array& a)
{
    detail::requireValid(a, "contiguous");
    if (a.isContiguous())
        return a;
    Array out = ArrayAccess::allocate(a.shape(), a.dtype());
    detail::copyStrided(a, ArrayAccess::mutableBytes(out), rowMajorStrides(a.shape()));
    return out;
}

Array reshape(const Array& a, Shape shape)
{
    detail::requireValid(a, "reshape");
    int inferred = -1;
    std::int64_t known = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == -1) {
            if (inferred >= 0)
                throw Error("reshape: more than one extent is -1 in " + detail::shapeText(shape));
            inferred = int(i);
        } else if (shape[i] < 0) {
            throw Error("reshape: negative extent in " + detail::shapeText(shape));
        } else {
            known *= shape[i];
        }
    }
    if (inferred >= 0) {
        if (known == 0 || a.size() % known != 0)
            throw Error("reshape: cannot reshape " + detail::shapeText(a.shape()) + " to " + detail::shapeText(shape));
        shape[std::size_t(inferred)] = a.size() / known;
    }
    if (elementCount(shape) != a.size())
        throw Error("reshape: cannot reshape " + detail::shapeText(a.shape()) + " to " + detail::shapeText(shape));
    const Array source = contiguous(a);
    Strides strides = rowMajorStrides(shape);
    return ArrayAccess::view(source, std::move(shape), std::move(strides), source.offset());
}

Array transpose(const Array& a, const std::vector<int>& axes)
{
    detail::requireValid(a, "transpose");
    const int nd = a.ndim();
    if (int(axes.size()) != nd)
        throw Error("transpose: " + std::to_string(axes.size()) + " axes given for an array of " + std::to_string(nd));
    std::vector<bool> seen(static_cast<std::size_t>(nd), false);
    Shape shape(static_cast<std::size_t>(nd));
    Strides strides(static_cast<std::size_t>(nd));
    for (int i = 0; i < nd; ++i) {
        const int axis = detail::normalizeAxis(axes[std::size_t(i)], nd, "transpose");
        if (seen[std::size_t(axis)])
            throw Error("transpose: axis " + std::to_string(axis) + " appears twice");
        seen[std::size_t(axis)] = true;
        shape[std::size_t(i)] = a.shape()[std::size_t(axis)];
        strides[std::size_t(i)] = a.strides()[std::size_t(axis)];
    }
    return ArrayAccess::view(a, std::move(shape), std::move(strides), a.offset());
}

Array transpose(const Array& a)
{
    detail::requireValid(a, "transpose");
    std::vector<int> axes(static_cast<std::size_t>(a.ndim()));
    std::iota(axes.rbegin(), axes.rend(), 0);
    return transpose(a, axes);
}

Array swapaxes(const Array& a, int axis1, int axis2)
{
    detail::requireValid(a, "swapaxes");
    std::vector<int> axes(static_cast<std::size_t>(a.ndim()));
    std::iota(axes.begin(), axes.end(), 0);
    std::swap(axes[std::size_t(detail::normalizeAxis(axis1, a.ndim(), "swapaxes"))],
        axes[std::size_t(detail::normalizeAxis(axis2, a.ndim(), "swapaxes"))]);
    return transpose(a, axes);
}

Array expandDims(const Array& a, int axis)
{
    detail::requireValid(a, "expandDims");
    const int at = detail::normalizeAxis(axis, a.ndim() + 1, "expandDims");
    Shape shape = a.shape();
    Strides strides = a.strides();
    shape.insert(shape.begin() + at, 1);
    strides.insert(strides.begin() + at, 0);
    return ArrayAccess::view(a, std::move(shape), std::move(strides), a.offset());
}

Array squeeze(const Array& a, int axis)
{
    detail::requireValid(a, "squeeze");
    const int at = detail::normalizeAxis(axis, a.ndim(), "squeeze");
    if (a.shape()[std::size_t(at)] != 1)
        throw Error("squeeze: axis " + std::to_string(axis) + " of " + detail::shapeText(a.shape()) + " is not 1");
    Shape shape = a.shape();
    Strides strides = a.strides();
    shape.erase(shape.begin() + at);
    strides.erase(strides.begin() + at);
    return ArrayAccess::view(a, std::move(shape), std::move(strides), a.offset());
}

Array broadcastTo(const Array& a, const Shape& shape)
{
    detail::requireValid(a, "broadcastTo");
    checkShape(shape, "broadcastTo");
    Strides strides = detail::broadcastStrides(a, shape, "broadcastTo");
    return ArrayAccess::view(a, shape, std::move(strides), a.offset());
}

Array asStrided(const Array& a, Shape shape, Strides strides, std::int64_t offset)
{
    detail::requireValid(a, "asStrided");
    checkShape(shape, "asStrided");
    if (shape.size() != strides.size())
        throw Error(
            "asStrided: " + std::to_string(strides.size()) + " strides for " + std::to_string(shape.size()) + " axes");
    const Array source = contiguous(a);
    if (elementCount(shape) > 0) {
        std::int64_t lowest = offset, highest = offset;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const std::int64_t reach = (shape[i] - 1) * strides[i];
            (reach < 0 ? lowest : highest) += reach;
        }
        if (lowest < 0 || highest >= source.size())
            throw Error("asStrided: the view " + detail::shapeText(shape) + " with strides "
                + detail::shapeText(strides) + " and offset " + std::to_string(offset) + " reaches outside the "
                + std::to_string(source.size()) + " elements of its source");
    }
    return ArrayAccess::view(source, std::move(shape), std::move(strides), source.offset() + offset);
}

Array slice(const Array& a, const Shape& start, const Shape& stop, const Shape& step)
{
    detail::requireValid(a, "slice");
    const int nd = a.ndim();
    if (int(start.size()) != nd || int(stop.size()) != nd || (!step.empty() && int(step.size()) != nd))
        throw Error("slice: one start, stop (and step) per axis of " + detail::shapeText(a.shape()));
    Shape shape(static_cast<std::size_t>(nd));
    Strides strides(static_cast<std::size_t>(nd));
    std::int64_t offset = a.offset();
    for (std::size_t d = 0; d < std::size_t(nd); ++d) {
        const std::int64_t extent = a.shape()[d];
        const std::int64_t s = start[d] < 0 ? start[d] + extent : start[d];
        const std::int64_t e = stop[d] < 0 ? stop[d] + extent : stop[d];
        const std::int64_t k = step.empty() ? 1 : step[d];
        if (k < 1 || s < 0 || e > extent || s > e)
            throw Error("slice: [" + std::to_string(start[d]) + ", " + std::to_string(stop[d]) + ") step "
                + std::to_string(k) + " does not fit axis " + std::to_string(d) + " of "
                + detail::shapeText(a.shape()));
        shape[d] = (e - s + k - 1) / k;
        strides[d] = a.strides()[d] * k;
        offset += s * a.strides()[d];
    }
    return ArrayAccess::view(a, std::move(shape), std::move(strides), offset);
}

Array slice(const Array& a, int axis, std::int64_t start, std::int64_t stop, std::int64_t step)
{
    detail::requireValid(a, "slice");
    const int at = detail::normalizeAxis(axis, a.ndim(), "slice");
    Shape begin(static_cast<std::size_t>(a.ndim()), 0), end = a.shape(), steps(static_cast<std::size_t>(a.ndim()), 1);
    begin[std::size_t(at)] = start;
    end[std::size_t(at)] = stop;
    steps[std::size_t(at)] = step;
    return slice(a, begin, end, steps);
}

Array pad(const Array& a, const std::vector<std::pair<std::int64_t, std::int64_t>>& widths, double value)
{
    detail::requireValid(a, "pad");
    if (int(widths.size()) != a.ndim())
        throw Error("pad: one pair of widths per axis of " + detail::shapeText(a.shape()));
    Shape shape = a.shape();
    std::int64_t offset = 0;
    const Strides outStrides = [&] {
        for (std::size_t d = 0; d < shape.size(); ++d) {
            if (widths[d].first < 0 || widths[d].second < 0)
                throw Error("pad: negative width");
            shape[d] += widths[d].first + widths[d].second;
        }
        return rowMajorStrides(shape);
    }();
    for (std::size_t d = 0; d < shape.size(); ++d)
        offset += widths[d].first * outStrides[d];
    Array out = full(shape, value, a.dtype());
    detail::copyStrided(a, ArrayAccess::mutableBytes(out) + offset * std::int64_t(itemSize(a.dtype())), outStrides);
    return out;
}

std::vector<Array> split(const Array& a, int parts, int axis)
{
    detail::requireValid(a, "split");
    const int at = detail::normalizeAxis(axis, a.ndim(), "split");
    const std::int64_t extent = a.shape()[std::size_t(at)];
    if (parts < 1 || extent % parts != 0)
        throw Error("split: axis of extent " + std::to_string(extent) + " does not split into " + std::to_string(parts)
            + " equal parts");
    std::vector<std::int64_t> cuts;
    for (int i = 1; i < parts; ++i)
        cuts.push_back(extent / parts * i);
    return split(a, cuts, at);
}

std::vector<Array> split(const Array& a, const std::vector<std::int64_t>& indices, int axis)
{
    detail::requireValid(a, "split");
    const int at = detail::normalizeAxis(axis, a.ndim(), "split");
    const std::int64_t extent = a.shape()[std::size_t(at)];
    std::vector<Array> parts;
    std::int64_t begin = 0;
    for (std::size_t i = 0; i <= indices.size(); ++i) {
        const std::int64_t end = i < indices.size() ? indices[i] : extent;
        if (end < begin || end > extent)
            throw Error("split: cut points must rise within the axis extent " + std::to_string(extent));
        parts.push_back(slice(a, at, begin, end));
        begin = end;
    }
    return parts;
}

Array concatenate(const std::vector<Array>& arrays, int axis)
{
    if (arrays.empty())
        throw Error("concatenate: no arrays");
    for (const auto& a : arrays)
        detail::requireValid(a, "concatenate");
    const int nd = arrays[0].ndim();
    const int at = detail::normalizeAxis(axis, nd, "concatenate");
    Shape shape = arrays[0].shape();
    Dtype type = arrays[0].dtype();
    shape[std::size_t(at)] = 0;
    for (const auto& a : arrays) {
        bool fits = a.ndim() == nd;
        for (int d = 0; fits && d < nd; ++d)
            fits = d == at || a.shape()[std::size_t(d)] == arrays[0].shape()[std::size_t(d)];
        if (!fits)
            throw Error("concatenate: " + detail::shapeText(a.shape()) + " does not fit "
                + detail::shapeText(arrays[0].shape()) + " along axis " + std::to_string(at));
        shape[std::size_t(at)] += a.shape()[std::size_t(at)];
        type = promoteTypes(type, a.dtype());
    }
    Array out = ArrayAccess::allocate(shape, type);
    const Strides strides = rowMajorStrides(shape);
    std::int64_t position = 0;
    for (const auto& a : arrays) {
        const Array part = astype(a, type);
        detail::copyStrided(part,
            ArrayAccess::mutableBytes(out) + position * strides[std::size_t(at)] * std::int64_t(itemSize(type)),
            strides);
        position += a.shape()[std::size_t(at)];
    }
    return out;
}

Array stack(const std::vector<Array>& arrays, int axis)
{
    if (arrays.empty())
        throw Error("stack: no arrays");
    std::vector<Array> expanded;
    for (const auto& a : arrays) {
        detail::requireValid(a, "stack");
        if (a.shape() != arrays[0].shape())
            throw Error("stack: shapes " + detail::shapeText(a.shape()) + " and " + detail::shapeText(arrays[0].shape())
                + " differ");
        expanded.push_back(expandDims(a, axis));
    }
    return concatenate(expanded, detail::normalizeAxis(axis, arrays[0].ndim() + 1, "stack"));
}

Array take(const Array& a, const Array& indices, int axis)
{
    detail::requireValid(a, "take");
    detail::requireValid(indices, "take");
    if (!isIntegral(indices.dtype()) || indices.dtype() == Dtype::boolean)
        throw Error(std::string("take: indices must be int32 or uint32, not ") + dtypeName(indices.dtype()));
    const int at = detail::normalizeAxis(axis, a.ndim(), "take");
    const std::int64_t extent = a.shape()[std::size_t(at)];
    const Array flatIndices = contiguous(indices);
    std::vector<std::int64_t> rows(static_cast<std::size_t>(flatIndices.size()));
    detail::loadIntegers(ArrayAccess::bytes(flatIndices), flatIndices.dtype(), 0, 1, flatIndices.size(), rows.data());
    for (auto& row : rows) {
        const std::int64_t given = row;
        if (row < 0)
            row += extent;
        if (row < 0 || row >= extent)
            throw Error("take: index " + std::to_string(given) + " is out of range for axis " + std::to_string(at)
                + " of extent " + std::to_string(extent));
    }
    Shape shape(a.shape().begin(), a.shape().begin() + at);
    shape.insert(shape.end(), indices.shape().begin(), indices.shape().end());
    shape.insert(shape.end(), a.shape().begin() + at + 1, a.shape().end());
    const Array source = contiguous(a);
    std::int64_t outer = 1, inner = 1;
    for (int d = 0; d < at; ++d)
        outer *= a.shape()[std::size_t(d)];
    for (int d = at + 1; d < a.ndim(); ++d)
        inner *= a.shape()[std::size_t(d)];
    Array out = ArrayAccess::allocate(shape, a.dtype());
    const std::int64_t blockBytes = inner * std::int64_t(itemSize(a.dtype()));
    const std::byte* s = ArrayAccess::bytes(source);
    std::byte* o = ArrayAccess::mutableBytes(out);
    const std::int64_t count = std::int64_t(rows.size());
    detail::parallelRange(outer * count, std::max<std::int64_t>(1, (1 << 16) / std::max<std::int64_t>(blockBytes, 1)),
        [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t j = begin; j < end; ++j) {
                const std::int64_t p = j / count, r = rows[std::size_t(j % count)];
                std::memcpy(o + j * blockBytes, s + (p * extent + r) * blockBytes, std::size_t(blockBytes));
            }
        });
    return out;
}

} // namespace arraykit
