#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// The library's own packed matrix product, on the micro kernel of the CPU's instruction set: the
// quantized product (its right factor dequantised panel by panel, never whole) and the small products
// inside attention, which run many at once on the pool and so cannot use OpenBLAS's threads.
namespace arraykit::detail {

// Scratch floats from the buffer cache, 64-byte aligned.
struct AlignedDelete {
    std::size_t capacity = 0;
    void operator()(float* p) const;
};
using AlignedFloats = std::unique_ptr<float[], AlignedDelete>;
AlignedFloats allocateFloats(std::int64_t count);

// Sizes in floats of the packed forms of an M x K left factor and a K x N right factor.
std::int64_t packedASize(std::int64_t m, std::int64_t k);
std::int64_t packedBSize(std::int64_t k, std::int64_t n);
// Element (i, j) of a source matrix is at src[i * rowStride + j * colStride]; the packed form is padded
// with zeros to whole micro tiles.
void packA(
    const float* src, std::int64_t rowStride, std::int64_t colStride, std::int64_t m, std::int64_t k, float* dst);
void packB(
    const float* src, std::int64_t rowStride, std::int64_t colStride, std::int64_t k, std::int64_t n, float* dst);
// c[m x n] (row stride ldc) = packedA x packedB, on the calling thread.
void gemmPacked(std::int64_t m, std::int64_t n, std::int64_t k, const float* packedA, const float* packedB, float* c,
    std::int64_t ldc);

// y[m x n] = x[m x k] (row-major) times the transpose of the 2-bit affine matrix W[n x k] given by
// codes (k / 16 words per row), scales and biases (k / groupSize per row). Runs on the pool.
void quantizedGemm(const float* x, std::int64_t m, std::int64_t k, const std::uint32_t* codes, const float* scales,
    const float* biases, std::int64_t n, std::int64_t groupSize, float* y);

} // namespace arraykit::detail
