#pragma once
#include "packages/ArrayKit/Array.h"

#include <cstddef>
#include <cstdint>

// Moving runs of elements between any element type and float32 or int64 buffers.
namespace arraykit::detail {

// n elements of type dtype at element offset `offset` with step `stride` (0: one element repeated), as
// floats. Returns the floats: the source itself when it already is contiguous float32, else buffer.
const float* loadFloats(
    const std::byte* base, Dtype dtype, std::int64_t offset, std::int64_t stride, std::int64_t n, float* buffer);
// Writes n floats to consecutive elements of type dtype starting at element offset `offset`.
void storeFloats(const float* values, Dtype dtype, std::byte* base, std::int64_t offset, std::int64_t n);

void loadIntegers(
    const std::byte* base, Dtype dtype, std::int64_t offset, std::int64_t stride, std::int64_t n, std::int64_t* buffer);
void storeIntegers(const std::int64_t* values, Dtype dtype, std::byte* base, std::int64_t offset, std::int64_t n);

// a as contiguous float32 (a itself when it already is).
Array toFloat32Contiguous(const Array& a);

} // namespace arraykit::detail
