#pragma once
#include "packages/ArrayKit/Dtype.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace arraykit {

using Shape = std::vector<std::int64_t>;
using Strides = std::vector<std::int64_t>; // in elements, not bytes

namespace detail {
struct ArrayAccess;
}

// An n-dimensional array: a shape, a type and a view (strides and offset, in elements) on shared
// storage. Arrays are immutable: every operation returns a new array, and views (transpose, slice,
// reshape, broadcast, asStrided) share the storage of their source. Copying an Array is cheap.
// A default-constructed Array is null; operations refuse it, except as an absent optional argument.
class Array {
public:
    Array() = default;

    // A 0-d array holding value converted to dtype (rounded to nearest even for the 16-bit floats).
    static Array scalar(double value, Dtype dtype = Dtype::float32);
    // Takes over the vector's buffer: no copy.
    static Array fromVector(std::vector<float> values, Shape shape);
    static Array fromVector(std::vector<std::int32_t> values, Shape shape);
    static Array fromVector(std::vector<std::uint32_t> values, Shape shape);
    // Copies shape's element count of dtype-typed elements from data.
    static Array fromData(const void* data, Shape shape, Dtype dtype);
    // Wraps byteCount bytes at data (for example a region of a mapped file) without copying; owner keeps
    // them alive for as long as any array uses them (null: the caller keeps them alive). data must be aligned to the
    // element size and byteCount must equal the shape's element count times the element size.
    static Array fromBytes(
        const void* data, std::size_t byteCount, Shape shape, Dtype dtype, std::shared_ptr<const void> owner);

    bool isNull() const { return !m_storage; }
    const Shape& shape() const { return m_shape; }
    std::int64_t dim(int axis) const; // negative axes count from the end
    int ndim() const { return int(m_shape.size()); }
    std::int64_t size() const;
    Dtype dtype() const { return m_dtype; }
    const Strides& strides() const { return m_strides; }
    std::int64_t offset() const { return m_offset; }
    // Row-major with no gaps (axes of extent 1 may have any stride).
    bool isContiguous() const;

    // The single element of a size-1 array, converted to T (float, double, int32_t, uint32_t, bool).
    template<class T> T item() const;
    // All elements in row-major order, converted to T (float, int32_t, uint32_t, uint8_t,
    // std::complex<float>).
    template<class T> std::vector<T> toVector() const;
    // The elements in place; the array must be contiguous and of the matching type
    // (float: float32, int32_t: int32, uint32_t: uint32, uint16_t: float16 or bfloat16 bits).
    template<class T> const T* data() const;

    // Eager evaluation: an array is computed when it is made. evaluate() is the point where a lazy
    // implementation would compute; callers keep it so that their code reads the same either way.
    void evaluate() const { }

private:
    friend struct detail::ArrayAccess;
    std::shared_ptr<const std::byte> m_storage;
    std::size_t m_storageBytes = 0;
    Shape m_shape;
    Strides m_strides;
    std::int64_t m_offset = 0;
    Dtype m_dtype = Dtype::float32;
};

void evaluate(std::initializer_list<Array> arrays);
void evaluate(const std::vector<Array>& arrays);

std::int64_t elementCount(const Shape& shape);
Strides rowMajorStrides(const Shape& shape);

} // namespace arraykit
