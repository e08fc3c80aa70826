#pragma once
#include "packages/ArrayKit/Array.h"
#include "packages/ArrayKit/Error.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace arraykit::detail {

// What the operations need of Array beyond its public face: fresh writable arrays and views.
struct ArrayAccess {
    // A new contiguous array whose elements are not initialised.
    static Array allocate(const Shape& shape, Dtype dtype);
    // A view on the storage of base.
    static Array view(const Array& base, Shape shape, Strides strides, std::int64_t offset);
    // A view of base with another element type of the same size (same storage).
    static Array reinterpret(const Array& base, Dtype dtype);
    static const std::byte* bytes(const Array& a) // the element at offset 0 of the view
    {
        return a.m_storage.get() + a.m_offset * std::int64_t(itemSize(a.m_dtype));
    }
    static std::byte* mutableBytes(Array& a) // only for arrays made by allocate
    {
        return const_cast<std::byte*>(bytes(a));
    }
    static std::size_t storageBytes(const Array& a) { return a.m_storageBytes; }
};

template<class T> const T* elements(const Array& a)
{
    return reinterpret_cast<const T*>(ArrayAccess::bytes(a));
}

template<class T> T* mutableElements(Array& a)
{
    return reinterpret_cast<T*>(ArrayAccess::mutableBytes(a));
}

std::string shapeText(const Shape& shape);
void requireValid(const Array& a, const char* op);
int normalizeAxis(int axis, int ndim, const char* op);

// The shape two shapes broadcast to, numpy style; throws naming op when they do not fit.
Shape broadcastShapes(const Shape& a, const Shape& b, const char* op);
// Strides that read a as if it had shape target (stride 0 along broadcast axes).
Strides broadcastStrides(const Array& a, const Shape& target, const char* op);

// Several operands walked over one shape: axes of extent 1 dropped, neighbouring axes merged where
// every operand allows it, so that the last axis is as long as possible.
template<int N> struct StridedPlan {
    Shape shape;
    std::array<Strides, N> strides;
};

template<int N> StridedPlan<N> makePlan(const Shape& shape, const std::array<Strides, N>& strides)
{
    StridedPlan<N> plan;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1)
            continue;
        if (!plan.shape.empty()) {
            bool mergeable = true;
            for (int k = 0; k < N; ++k)
                if (plan.strides[k].back() != strides[k][d] * shape[d])
                    mergeable = false;
            if (mergeable) {
                plan.shape.back() *= shape[d];
                for (int k = 0; k < N; ++k)
                    plan.strides[k].back() = strides[k][d];
                continue;
            }
        }
        plan.shape.push_back(shape[d]);
        for (int k = 0; k < N; ++k)
            plan.strides[k].push_back(strides[k][d]);
    }
    if (plan.shape.size() > 16)
        throw Error("arraykit: more than 16 axes that cannot be merged");
    if (plan.shape.empty()) {
        plan.shape.push_back(1);
        for (int k = 0; k < N; ++k)
            plan.strides[k].push_back(0);
    }
    return plan;
}

// Calls f(offsets, n, innerStrides) for the run of flat (row-major) indices [begin, end) of the plan's
// shape, one call per stretch along the last axis; offsets are element offsets of each operand.
template<int N, class F> void forEachSegment(const StridedPlan<N>& plan, std::int64_t begin, std::int64_t end, F&& f)
{
    if (begin >= end)
        return;
    const int nd = int(plan.shape.size());
    const std::int64_t inner = plan.shape[nd - 1];
    std::array<std::int64_t, N> innerStrides;
    for (int k = 0; k < N; ++k)
        innerStrides[k] = plan.strides[k][nd - 1];
    // Odometer of the outer axes at begin.
    std::array<std::int64_t, 16> index {};
    std::int64_t row = begin / inner;
    std::int64_t col = begin % inner;
    std::array<std::int64_t, N> rowOffsets {};
    for (int d = nd - 2; d >= 0; --d) {
        index[d] = row % plan.shape[d];
        row /= plan.shape[d];
        for (int k = 0; k < N; ++k)
            rowOffsets[k] += index[d] * plan.strides[k][d];
    }
    std::int64_t position = begin;
    while (position < end) {
        const std::int64_t n = std::min(inner - col, end - position);
        std::array<std::int64_t, N> offsets;
        for (int k = 0; k < N; ++k)
            offsets[k] = rowOffsets[k] + col * innerStrides[k];
        f(offsets, n, innerStrides);
        position += n;
        col = 0;
        for (int d = nd - 2; d >= 0; --d) {
            ++index[d];
            for (int k = 0; k < N; ++k)
                rowOffsets[k] += plan.strides[k][d];
            if (index[d] < plan.shape[d])
                break;
            for (int k = 0; k < N; ++k)
                rowOffsets[k] -= plan.strides[k][d] * plan.shape[d];
            index[d] = 0;
        }
    }
}

} // namespace arraykit::detail
