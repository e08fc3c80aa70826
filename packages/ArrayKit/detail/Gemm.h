#pragma once
#include "packages/ArrayKit/detail/KernelTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// One 2-bit affine matrix W[n x k]: codes (k / 16 words per row), scales and biases (k / groupSize per row).
struct QuantizedPlaneData {
    const std::uint32_t* codes;
    const float* scales;
    const float* biases;
};

// y[m x n] = x[m x k] (row-major) times the transpose of the sum of the planes, each tile of the sum
// dequantised just before it is used. Runs on the pool.
// finish, when given, is called once per finished block of y: rows [r0, r1), columns [c0, c1).
using BlockFinish = std::function<void(std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1)>;
void quantizedGemm(const float* x, std::int64_t m, std::int64_t k, const QuantizedPlaneData* planes, int planeCount,
    std::int64_t n, std::int64_t groupSize, float* y, const BlockFinish* finish = nullptr);

// Products of up to this many rows stream the weights once through the few-row kernels instead of
// packing them into panels.
constexpr std::int64_t kFewRows = 8;

// A weight matrix W [n x k] laid out once for one kernel table: panel p holds rows [p nr, p nr + nr) of
// W as a k x nr matrix (element (i, j) at i * nr + j), zero past row n, stored as W's float type is.
// The few-row products read a panel straight through; the blocked product reads it as its packed right
// factor (16-bit panels widened one cache block at a time).
struct PackedPanels {
    struct Free {
        void operator()(std::byte* p) const;
    };
    const Kernels* kernels = nullptr;
    WeightType type = WeightType::float32;
    std::int64_t n = 0, k = 0;
    int nr = 0;
    std::unique_ptr<std::byte[], Free> storage;

    std::size_t elementSize() const { return type == WeightType::float32 ? 4 : 2; }
    std::int64_t panels() const { return (n + nr - 1) / nr; }
    const std::byte* panel(std::int64_t p) const { return storage.get() + std::size_t(p * k * nr) * elementSize(); }
};
// W's element (r, c) at src[r * rowStride + c * colStride] (in elements of its type); packed on the pool
// with the panels of the kernels in use.
std::shared_ptr<const PackedPanels> packPanels(
    const void* src, WeightType type, std::int64_t n, std::int64_t k, std::int64_t rowStride, std::int64_t colStride);
// y[m x n] = x[m x k] (row-major) times the transpose of W, on the pool.
void packedProduct(const PackedPanels& w, const float* x, std::int64_t m, float* y);

// y[m x n] = x[m x k] (row-major) times the transpose of W [n x k], W stored row by row (ldw elements
// apart) in its own float type at any address (a model file's mapping), on the pool. W is read in place:
// a few rows of x meet each row of W as it streams by, and many rows get W widened one cache block at a
// time, never as a whole float copy.
void storedProduct(const void* w, WeightType type, std::int64_t n, std::int64_t k, std::int64_t ldw, const float* x,
    std::int64_t m, float* y);

// One of several stored matrices of one k multiplied by the same x: W [n x k] as above, into y [m x n].
struct StoredMatrix {
    const void* w;
    WeightType type;
    std::int64_t n, ldw;
    float* y;
};
// storedProduct of each matrix. A few rows of x meet all of them in one pass on the pool, so that the
// threads idle at a product's end do so once, not once per matrix (a layer's q, k and v, its gate and up).
// With then, the matrices share n, and then(r0, r1) runs once every matrix has its outputs [r0, r1) (columns
// of y, every row of x), inside the pass while they are in the core's cache.
void storedProducts(const StoredMatrix* ms, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>* then = nullptr);

// c[m x n] (row stride n) = a x b, or += with accumulate, on the pool; element (i, j) of a is at
// a[i * rowA + j * colA], and likewise for b.
void pooledGemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t rowA, std::int64_t colA,
    const float* b, std::int64_t rowB, std::int64_t colB, float* c, bool accumulate);

// y[m x n] = x[m x k] (row-major) times the transpose of W [n x k], whose values the caller widens:
// widen(r, k0, kc, out) writes the floats of row r's columns [k0, k0 + kc) into out, k0 a multiple of
// 256 and kc at most 256. On the pool, each task widening the rows it uses one cache block at a time, as
// storedProduct does: for weights in blocks, read as they are stored.
using RowWiden = std::function<void(std::int64_t r, std::int64_t k0, std::int64_t kc, float* out)>;
void widenedProduct(std::int64_t n, std::int64_t k, const RowWiden& widen, const float* x, std::int64_t m, float* y);

} // namespace arraykit::detail
