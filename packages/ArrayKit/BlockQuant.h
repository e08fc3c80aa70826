#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// Products with matrices stored in quantized blocks (the q4_0, q5_0, q5_1 and q8_0 kinds of ggml files, 32
// values a block, and the q4_K, q5_K and q6_K kinds, 256 values a block), read in their stored form: each row of W is a run of blocks, and the blocks are expanded
// only as they are used, a few rows at a time, never as a whole float matrix.
namespace arraykit {

enum class BlockKind : std::uint8_t { q4_0, q5_0, q5_1, q8_0, q4_K, q5_K, q6_K };

// Values of one block of the 32-value kinds; blockValueCount gives it for any kind (256 for the K kinds).
constexpr std::int64_t blockValues = 32;
std::int64_t blockValueCount(BlockKind kind);
// Bytes of one stored block: q4_0 18, q5_0 22, q5_1 24, q8_0 34, q4_K 144, q5_K 176, q6_K 210.
std::size_t blockBytes(BlockKind kind);
const char* blockKindName(BlockKind kind);

// The float values of `count` consecutive stored values (count whole blocks) starting at a block.
void expandBlocks(BlockKind kind, const std::byte* blocks, std::int64_t count, float* out);

// y[m x n] = x[m x k] (row-major) times the transpose of W[n x k], W stored row by row in blocks of `kind`
// (k whole blocks). Where the CPU has integer dot products the 256-value kinds round x to int8 once and
// use each block of W, unpacked once, for a chunk of x's rows held in cache (few rows: W is read once);
// otherwise few rows read W once, block by block, and many rows widen W one cache block at a time inside
// the library's blocked float product (on one thread, a panel of rows at a time for OpenBLAS's product).
// Runs on the library's threads. No alignment is needed. W may be freed once the call returns; only W
// within a MappedFile (which waits for them before it unmaps) is left to a thread held up by the system,
// whose results are thrown away, so that a token need not wait for it.
// The 256-value kinds round x to int8 wherever the CPU has integer dot products; the 32-value kinds do so
// only when asked (allKinds), since the rounding moves each input by up to half a step of its block (a
// runtime whose results are checked to float precision keeps them exact).
enum class XRounding : std::uint8_t { largeBlocksOnly, allKinds };

void blockProduct(BlockKind kind, const std::byte* w, std::int64_t n, std::int64_t k, const float* x, std::int64_t m,
    float* y, XRounding rounding = XRounding::largeBlocksOnly);

// Several matrices with the same inner extent k against the same x, as blockProduct each (matrix j's
// product into its own y, [m x n_j]), in one pass over the library's threads: for a single token's query,
// key and value, or gate and up, the threads start and join once and x is prepared once.
struct BlockMatrix {
    BlockKind kind;
    const std::byte* w;
    std::int64_t n;
    float* y;
};
void blockProducts(const BlockMatrix* matrices, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    XRounding rounding = XRounding::largeBlocksOnly);

// The same for matrices of one n, calling then(r0, r1) once every matrix has its outputs [r0, r1) (columns of
// y, every row of x): work on those outputs alone (a gate's activation times up) runs in the same pass,
// while they are in the core's cache, and none is left for the caller alone.
void blockProductsThen(const BlockMatrix* matrices, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>& then, XRounding rounding = XRounding::largeBlocksOnly);

} // namespace arraykit
