#include "packages/ArrayKit/detail/Gemm.h"

#include "packages/ArrayKit/detail/BufferCache.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/RedoableRuns.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace arraykit::detail {

namespace {

// True for a product with nothing to compute: none of y when m or n is 0, zeros when k is.
bool emptyProduct(std::int64_t m, std::int64_t n, std::int64_t k, float* y)
{
    if (m == 0 || n == 0)
        return true;
    if (k != 0)
        return false;
    std::fill(y, y + m * n, 0.0f);
    return true;
}

constexpr std::int64_t kBlockK = 256; // columns of the dequantised panels kept in cache at a time

// c (row stride ldc) receives the valid rows x cols corner of a full micro tile.
void edgeTile(const Kernels& kr, std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc,
    std::int64_t rows, std::int64_t cols, bool accumulate)
{
    if (cols == kr.nr) {
        kr.partialTile(int(rows), kc, a, b, c, ldc, accumulate);
        return;
    }
    alignas(64) float tile[16 * 64];
    const int nr = kr.nr;
    if (accumulate) {
        std::fill(tile, tile + kr.mr * nr, 0.0f);
        for (std::int64_t i = 0; i < rows; ++i)
            std::memcpy(tile + i * nr, c + i * ldc, std::size_t(cols) * sizeof(float));
    }
    kr.microKernel(kc, a, b, tile, nr, accumulate);
    for (std::int64_t i = 0; i < rows; ++i)
        std::memcpy(c + i * ldc, tile + i * nr, std::size_t(cols) * sizeof(float));
}

} // namespace

void AlignedDelete::operator()(float* p) const
{
    releaseBuffer(p, capacity);
}

AlignedFloats allocateFloats(std::int64_t count)
{
    const auto n = std::size_t(std::max<std::int64_t>(count, 16));
    std::size_t capacity = 0;
    auto* p = static_cast<float*>(acquireBuffer(n * sizeof(float), capacity));
    return AlignedFloats(p, AlignedDelete {capacity});
}

std::int64_t packedASize(std::int64_t m, std::int64_t k)
{
    const int mr = kernels().mr;
    return (m + mr - 1) / mr * mr * k;
}

std::int64_t packedBSize(std::int64_t k, std::int64_t n)
{
    const int nr = kernels().nr;
    return (n + nr - 1) / nr * nr * k;
}

namespace {

void packA(const Kernels& kr, const float* src, std::int64_t rowStride, std::int64_t colStride, std::int64_t m,
    std::int64_t k, float* dst)
{
    const int mr = kr.mr;
    constexpr std::int64_t block = 16; // columns moved at a time, so the transposed block stays in cache
    alignas(64) float tile[block * 16];
    for (std::int64_t i0 = 0; i0 < m; i0 += mr) {
        float* panel = dst + i0 * k;
        const std::int64_t rows = std::min<std::int64_t>(mr, m - i0);
        for (std::int64_t j0 = 0; j0 < k; j0 += block) {
            const std::int64_t cols = std::min(block, k - j0);
            for (std::int64_t i = 0; i < mr; ++i) {
                const float* row = src + (i0 + i) * rowStride + j0 * colStride;
                for (std::int64_t j = 0; j < cols; ++j)
                    tile[j * mr + i] = i < rows ? row[j * colStride] : 0.0f;
            }
            std::memcpy(panel + j0 * mr, tile, std::size_t(cols * mr) * sizeof(float));
        }
    }
}

} // namespace

void packA(const float* src, std::int64_t rowStride, std::int64_t colStride, std::int64_t m, std::int64_t k, float* dst)
{
    packA(kernels(), src, rowStride, colStride, m, k, dst);
}

void packB(const float* src, std::int64_t rowStride, std::int64_t colStride, std::int64_t k, std::int64_t n, float* dst)
{
    const int nr = kernels().nr;
    for (std::int64_t j0 = 0; j0 < n; j0 += nr) {
        float* panel = dst + j0 * k;
        const std::int64_t cols = std::min<std::int64_t>(nr, n - j0);
        for (std::int64_t i = 0; i < k; ++i) {
            const float* row = src + i * rowStride + j0 * colStride;
            float* out = panel + i * nr;
            for (std::int64_t j = 0; j < cols; ++j)
                out[j] = row[j * colStride];
            for (std::int64_t j = cols; j < nr; ++j)
                out[j] = 0.0f;
        }
    }
}

void gemmPacked(std::int64_t m, std::int64_t n, std::int64_t k, const float* packedA, const float* packedB, float* c,
    std::int64_t ldc)
{
    const Kernels& kr = kernels();
    const int mr = kr.mr, nr = kr.nr;
    for (std::int64_t i0 = 0; i0 < m; i0 += mr) {
        const float* a = packedA + i0 * k;
        const std::int64_t rows = std::min<std::int64_t>(mr, m - i0);
        for (std::int64_t j0 = 0; j0 < n; j0 += nr) {
            const float* b = packedB + j0 * k;
            const std::int64_t cols = std::min<std::int64_t>(nr, n - j0);
            float* tile = c + i0 * ldc + j0;
            if (rows == mr && cols == nr)
                kr.microKernel(k, a, b, tile, ldc, false);
            else
                edgeTile(kr, k, a, b, tile, ldc, rows, cols, false);
        }
    }
}

namespace {

// How a task walks its tiles within a cache block. rowsInner: each column panel is made just before its
// tiles, into one panel's scratch that stays in L1 while the task's row panels stream past from L2 (6 rows
// of x a step against the panel's 16 columns). Otherwise all the task's column panels are made first and
// each row panel, held in L1, meets them in turn from L2.
enum class TileOrder { panelsInner, rowsInner };

// The blocked loop shared by the pooled products: x packed by row panels, column panels taken from
// panelOf(p, k0, kc, scratch), which returns kc x nr floats (in scratch or elsewhere). Each task takes up
// to panelsPerTask column panels and a group of row panels; y = x B, or y += x B when accumulating.
template<class PanelOf>
void blockedProduct(const Kernels& kr, std::int64_t m, std::int64_t n, std::int64_t k, const float* packed,
    std::int64_t panelsPerTask, const PanelOf& panelOf, float* y, bool accumulate, const BlockFinish* finish = nullptr,
    TileOrder order = TileOrder::panelsInner)
{
    const int mr = kr.mr, nr = kr.nr;
    const std::int64_t rowPanels = (m + mr - 1) / mr;
    const std::int64_t columnPanels = (n + nr - 1) / nr;
    const std::int64_t threads = ThreadPool::shared().threadCount();
    // A packed row panel read from memory serves every column of its task. A narrow product then has
    // few column tasks: its rows are split as well, for enough tasks to balance, at the cost of
    // producing each column panel once per row group.
    const std::int64_t columnTasks = (columnPanels + panelsPerTask - 1) / panelsPerTask;
    std::int64_t rowGroups = std::clamp<std::int64_t>(
        (4 * threads + columnTasks - 1) / columnTasks, 1, std::max<std::int64_t>(1, rowPanels / 8));
    // Fewer tasks than threads leave threads idle (375 rows by 1024 float columns made 6 tasks for 8):
    // shorter row groups then, one task a thread.
    if (columnTasks * rowGroups < threads)
        rowGroups = std::clamp<std::int64_t>(
            (threads + columnTasks - 1) / columnTasks, rowGroups, std::max<std::int64_t>(rowGroups, rowPanels / 4));
    ThreadPool::shared().parallelFor(columnTasks * rowGroups, [&](std::int64_t index) {
        const std::int64_t task = index % columnTasks, rowGroup = index / columnTasks;
        const std::int64_t firstRowPanel = rowPanels * rowGroup / rowGroups;
        const std::int64_t lastRowPanel = rowPanels * (rowGroup + 1) / rowGroups;
        const bool rowsInner = order == TileOrder::rowsInner;
        thread_local std::vector<float> storage;
        const std::size_t needed = std::size_t((rowsInner ? 1 : panelsPerTask) * kBlockK * nr + 16);
        if (storage.size() < needed)
            storage.resize(needed);
        // 64-byte alignment inside the buffer.
        float* scratch
            = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(storage.data()) + 63) & ~std::uintptr_t(63));
        const std::int64_t first = task * panelsPerTask;
        const std::int64_t last = std::min(columnPanels, first + panelsPerTask);
        const auto tile = [&](std::int64_t rp, std::int64_t p, std::int64_t k0, std::int64_t kc, const float* b) {
            const float* a = packed + rp * mr * k + k0 * mr;
            const std::int64_t rows = std::min<std::int64_t>(mr, m - rp * mr);
            const std::int64_t cols = std::min<std::int64_t>(nr, n - p * nr);
            float* c = y + rp * mr * n + p * nr;
            const bool add = accumulate || k0 > 0;
            if (rows == mr && cols == nr)
                kr.microKernel(kc, a, b, c, n, add);
            else
                edgeTile(kr, kc, a, b, c, n, rows, cols, add);
        };
        if (rowsInner) {
            // The task's block of y is summed in whole tiles in a buffer of its own, rows the task's columns
            // apart, and copied out at the end: in y, rows of 1024 floats put a tile's rows in one set of the
            // first-level cache (this way four threads ran 4% faster). Up to 384 KB of it at a time: longer
            // row groups go in parts, each panel made again for each.
            const std::int64_t c0 = first * nr, c1 = std::min(n, last * nr);
            const std::int64_t ld = (last - first) * nr;
            const std::int64_t partPanels = std::max<std::int64_t>(1, (std::int64_t(384) << 10) / 4 / (mr * ld));
            const std::int64_t parts = (lastRowPanel - firstRowPanel + partPanels - 1) / partPanels;
            thread_local std::vector<float> sums;
            const std::size_t sumsNeeded = std::size_t(partPanels * mr * ld + 16);
            if (sums.size() < sumsNeeded)
                sums.resize(sumsNeeded);
            float* block
                = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(sums.data()) + 63) & ~std::uintptr_t(63));
            for (std::int64_t part = 0; part < parts; ++part) {
                const std::int64_t rp0 = firstRowPanel + (lastRowPanel - firstRowPanel) * part / parts;
                const std::int64_t rp1 = firstRowPanel + (lastRowPanel - firstRowPanel) * (part + 1) / parts;
                for (std::int64_t k0 = 0; k0 < k; k0 += kBlockK) {
                    const std::int64_t kc = std::min(kBlockK, k - k0);
                    for (std::int64_t p = first; p < last; ++p) {
                        const float* b = panelOf(p, k0, kc, scratch);
                        for (std::int64_t rp = rp0; rp < rp1; ++rp) {
                            const float* a = packed + rp * mr * k + k0 * mr;
                            float* c = block + (rp - rp0) * mr * ld + (p - first) * nr;
                            const std::int64_t rows = std::min<std::int64_t>(mr, m - rp * mr);
                            if (rows == mr)
                                kr.microKernel(kc, a, b, c, ld, k0 > 0);
                            else
                                kr.partialTile(int(rows), kc, a, b, c, ld, k0 > 0);
                        }
                    }
                }
                for (std::int64_t r = rp0 * mr; r < std::min(m, rp1 * mr); ++r) {
                    const float* from = block + (r - rp0 * mr) * ld;
                    float* to = y + r * n + c0;
                    if (accumulate)
                        for (std::int64_t c = 0; c < c1 - c0; ++c)
                            to[c] += from[c];
                    else
                        std::memcpy(to, from, std::size_t(c1 - c0) * sizeof(float));
                }
            }
            if (finish)
                (*finish)(firstRowPanel * mr, std::min(m, lastRowPanel * mr), c0, c1);
            return;
        }
        std::vector<const float*> panels(std::size_t(last - first));
        for (std::int64_t k0 = 0; k0 < k; k0 += kBlockK) {
            const std::int64_t kc = std::min(kBlockK, k - k0);
            for (std::int64_t p = first; p < last; ++p)
                panels[std::size_t(p - first)] = panelOf(p, k0, kc, scratch + (p - first) * kBlockK * nr);
            for (std::int64_t rp = firstRowPanel; rp < lastRowPanel; ++rp)
                for (std::int64_t p = first; p < last; ++p)
                    tile(rp, p, k0, kc, panels[std::size_t(p - first)]);
        }
        if (finish)
            (*finish)(firstRowPanel * mr, std::min(m, lastRowPanel * mr), first * nr, std::min(n, last * nr));
    });
}

// x packed for blockedProduct, in a buffer of at least `atLeast` floats.
AlignedFloats packRows(const Kernels& kr, const float* x, std::int64_t rowStride, std::int64_t colStride,
    std::int64_t m, std::int64_t k, std::int64_t atLeast = 0)
{
    const int mr = kr.mr;
    const std::int64_t rowPanels = (m + mr - 1) / mr;
    AlignedFloats packed = allocateFloats(std::max(rowPanels * mr * k, atLeast));
    ThreadPool::shared().parallelFor(rowPanels, [&](std::int64_t p) {
        const std::int64_t i0 = p * mr;
        packA(
            kr, x + i0 * rowStride, rowStride, colStride, std::min<std::int64_t>(mr, m - i0), k, packed.get() + i0 * k);
    });
    return packed;
}

// Splits n weight rows (of `rowBytes` each) into pieces for the pool. Pieces are taken in order and
// shrink as the rows run out (each about the rest over twice the threads), so all threads stream
// distinct rows at once and the last pieces, which decide when the product ends, are short. Boundaries
// are multiples of four rows, the kernel's block; each piece holds at least minPieceBytes.
// Returns the count of pieces, 0 for a product too small to pay for the hand-off.
int fewRowBounds(std::int64_t n, std::int64_t rowBytes, std::int64_t threads, std::int64_t minPieceBytes,
    std::int64_t* bounds, int maxPieces)
{
    const std::int64_t minRows
        = std::max<std::int64_t>(4, (minPieceBytes / std::max<std::int64_t>(rowBytes, 1) + 3) / 4 * 4);
    if (threads <= 1 || n < 2 * minRows)
        return 0;
    int pieces = 0;
    bounds[0] = 0;
    for (std::int64_t at = 0; at < n;) {
        std::int64_t rows = std::max(minRows, (n - at) / (2 * threads) / 4 * 4);
        if (pieces + 1 == maxPieces || n - at < rows + minRows)
            rows = n - at;
        at += rows;
        bounds[++pieces] = at;
    }
    return pieces;
}

constexpr int kMaxPieces = 128;

// Runs body(n0, n1) on pieces of the n weight rows, on the pool; small products on the calling thread.
template<class Body> void fewRowPieces(std::int64_t n, std::int64_t rowBytes, const Body& body)
{
    std::int64_t bounds[kMaxPieces + 1];
    // 16 KB, well over the cost of handing a piece over.
    const int pieces = fewRowBounds(n, rowBytes, ThreadPool::shared().threadCount(), 16 << 10, bounds, kMaxPieces);
    if (pieces == 0) {
        body(std::int64_t(0), n);
        return;
    }
    struct Job {
        const Body* body;
        const std::int64_t* bounds;
    } job {&body, bounds};
    // One pointer captured: the pool's std::function holds it without allocating.
    ThreadPool::shared().parallelFor(
        pieces, [j = &job](std::int64_t p) { (*j->body)(j->bounds[p], j->bounds[p + 1]); });
}

// The same pieces, each thread claiming its next piece as it starts one, so that the kernel can ask for
// the next piece's first rows while it finishes this one: body(n0, n1, next0, next1, primed), primed when
// [n0, n1) was the next piece of the thread's last call. A thread's first piece still starts on a cold
// read, its later ones do not (with pieces of 16 KB that wait was a third of a piece's time).
template<class Body> void pipelinedPieces(std::int64_t n, std::int64_t rowBytes, const Body& body)
{
    const std::int64_t threads = ThreadPool::shared().threadCount();
    std::int64_t bounds[kMaxPieces + 1];
    // Pieces of 32 KB or more: 4096 rows of 2-bit codes at k = 1024 from DRAM on 8 threads took 8 % less
    // time than with the 16 KB of the plain form (fewer calls of the kernel, each with its start and end).
    const int pieces = fewRowBounds(n, rowBytes, threads, 32 << 10, bounds, kMaxPieces);
    if (pieces == 0) {
        body(std::int64_t(0), n, std::int64_t(0), std::int64_t(0), false);
        return;
    }
    struct Job {
        const Body* body;
        const std::int64_t* bounds;
        int pieces;
        alignas(64) std::atomic<int> next {0};
    } job {&body, bounds, pieces};
    // One task per thread, each taking pieces until none are left: whichever threads come take the work.
    ThreadPool::shared().parallelFor(std::min<std::int64_t>(threads, pieces), [j = &job](std::int64_t) {
        int p = j->next.fetch_add(1, std::memory_order_relaxed);
        for (bool primed = false; p < j->pieces; primed = true) {
            const int q = j->next.fetch_add(1, std::memory_order_relaxed);
            const bool more = q < j->pieces;
            (*j->body)(j->bounds[p], j->bounds[p + 1], more ? j->bounds[q] : 0, more ? j->bounds[q + 1] : 0, primed);
            p = q;
        }
    });
}

// A few rows against the codes as stored: each weight byte read once, nothing dequantised into panels.
void quantizedFewRows(const Kernels& kr, const float* x, std::int64_t m, std::int64_t k,
    const QuantizedPlaneData* planes, int planeCount, std::int64_t n, std::int64_t groupSize, float* y)
{
    const std::int64_t wordsPerRow = k / 16, groupsPerRow = k / groupSize;
    // Bytes read per weight row: codes, scales and biases of every plane.
    const std::int64_t rowBytes = planeCount * (wordsPerRow * 4 + groupsPerRow * 8);
    if (kr.sliceInput) {
        const std::int64_t chunks = (wordsPerRow + 15) / 16, wordsPerGroup = groupSize / 16;
        // One scratch buffer per thread, kept between products (a decoder step makes dozens), 64-byte
        // aligned so that no slice or scale vector the kernel loads straddles two cache lines: the slices,
        // the words' scales and sums, the groups' sums and the words' groups. sliceInput writes every byte
        // of the first two.
        const std::int64_t sliceFloats = m * chunks * 16 * 48 / 4, scaleFloats = m * chunks * 16;
        const std::int64_t sumFloats = m * wordsPerRow, groupFloats = m * groupsPerRow, laneInts = chunks * 16;
        thread_local std::vector<float> scratch;
        const std::size_t needed = std::size_t(sliceFloats + scaleFloats + sumFloats + groupFloats + laneInts + 16);
        if (scratch.size() < needed)
            scratch.resize(needed);
        float* const base
            = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(scratch.data()) + 63) & ~std::uintptr_t(63));
        auto* const slices = reinterpret_cast<std::int8_t*>(base);
        float* const wordScales = base + sliceFloats;
        float* const wordSums = wordScales + scaleFloats;
        float* const groupSums = wordSums + sumFloats;
        int* const laneGroups = reinterpret_cast<int*>(groupSums + groupFloats);
        static_assert(sizeof(int) == sizeof(float));
        if (kr.sliceInput(x, m, k, slices, wordScales, wordSums)) {
            for (std::int64_t r = 0; r < m; ++r)
                for (std::int64_t g = 0; g < groupsPerRow; ++g) {
                    float s = 0;
                    for (std::int64_t w = 0; w < wordsPerGroup; ++w)
                        s += wordSums[r * wordsPerRow + g * wordsPerGroup + w];
                    groupSums[r * groupsPerRow + g] = s;
                }
            // Only groups that neither divide a chunk of 16 words nor span it need a word's group looked up.
            if (16 % wordsPerGroup != 0 && wordsPerGroup % 16 != 0)
                for (std::int64_t w = 0; w < chunks * 16; ++w)
                    laneGroups[w] = int(w / wordsPerGroup);
            // Only a single plane hands its next rows over: several planes read other arrays in between.
            pipelinedPieces(n, rowBytes,
                [&](std::int64_t n0, std::int64_t n1, std::int64_t next0, std::int64_t next1, bool primed) {
                    const bool single = planeCount == 1;
                    for (int plane = 0; plane < planeCount; ++plane)
                        kr.sliceRowDots(slices, wordScales, m, groupSums, laneGroups, planes[plane].codes, wordsPerRow,
                            planes[plane].scales, planes[plane].biases, groupsPerRow, groupSize, n0, n1,
                            single ? next0 : 0, single ? next1 : 0, single && primed, y + n0, n, plane > 0);
                });
            return;
        }
    }
    std::vector<float> groupSums(std::size_t(m * groupsPerRow));
    for (std::int64_t r = 0; r < m; ++r)
        for (std::int64_t g = 0; g < groupsPerRow; ++g) {
            float s = 0;
            for (std::int64_t i = 0; i < groupSize; ++i)
                s += x[r * k + g * groupSize + i];
            groupSums[std::size_t(r * groupsPerRow + g)] = s;
        }
    std::vector<float> ordered(std::size_t(m * k));
    kr.quantizedOrder(x, m, k, ordered.data());
    fewRowPieces(n, rowBytes, [&](std::int64_t n0, std::int64_t n1) {
        for (int plane = 0; plane < planeCount; ++plane)
            kr.quantizedRowDots(ordered.data(), m, k, groupSums.data(), planes[plane].codes, wordsPerRow,
                planes[plane].scales, planes[plane].biases, groupsPerRow, groupSize, n0, n1, y + n0, n, plane > 0);
    });
}

// Many rows on 8-bit dot products: x sliced once into row panels, each task's weight rows laid
// out by column once, codes kept as integers. False (nothing written) when x cannot be sliced.
bool slicedProduct(const Kernels& kr, const float* x, std::int64_t m, std::int64_t k, const QuantizedPlaneData& plane,
    std::int64_t n, std::int64_t groupSize, float* y, const BlockFinish* finish)
{
    constexpr std::int64_t panelRows = kSliceRows, panelColumns = kSliceColumns;
    // The scale block: the widest of up to 256 elements that tiles a group.
    std::int64_t block = 256;
    while (groupSize % block != 0)
        block -= 16;
    const std::int64_t wordsPerRow = k / 16, groupsPerRow = k / groupSize, blocks = k / block;
    const std::int64_t rowPanels = (m + panelRows - 1) / panelRows;
    const std::int64_t panelBytes = k * 3 * panelRows;
    std::vector<std::int8_t> slices(std::size_t(rowPanels * panelBytes));
    std::vector<float> blockScales(std::size_t(rowPanels * blocks * panelRows));
    std::vector<float> groupSums(std::size_t(rowPanels * groupsPerRow * panelRows));
    std::atomic<bool> sliced {true};
    ThreadPool::shared().parallelFor(rowPanels, [&](std::int64_t p) {
        if (!kr.slicePanel(x + p * panelRows * k, std::min(panelRows, m - p * panelRows), k, block, groupSize,
                slices.data() + p * panelBytes, blockScales.data() + p * blocks * panelRows,
                groupSums.data() + p * groupsPerRow * panelRows))
            sliced = false;
    });
    if (!sliced)
        return false;
    const std::int64_t columnPanels = (n + panelColumns - 1) / panelColumns;
    const std::int64_t threads = ThreadPool::shared().threadCount();
    // Up to 4 column panels per task (128 KB of codes at k = 4096), which stay in the core's cache while
    // the row panels stream past; a narrow product splits its rows too.
    const std::int64_t panelsPerTask = std::clamp<std::int64_t>(columnPanels / threads, 1, 4);
    const std::int64_t columnTasks = (columnPanels + panelsPerTask - 1) / panelsPerTask;
    const std::int64_t rowGroups = std::clamp<std::int64_t>(
        (4 * threads + columnTasks - 1) / columnTasks, 1, std::max<std::int64_t>(1, rowPanels / 16));
    const std::int64_t wordsSize = wordsPerRow * 4 * panelColumns, groupsSize = groupsPerRow * panelColumns;
    ThreadPool::shared().parallelFor(columnTasks * rowGroups, [&](std::int64_t index) {
        const std::int64_t task = index % columnTasks, rowGroup = index / columnTasks;
        const std::int64_t firstRowPanel = rowPanels * rowGroup / rowGroups;
        const std::int64_t lastRowPanel = rowPanels * (rowGroup + 1) / rowGroups;
        const std::int64_t first = task * panelsPerTask, last = std::min(columnPanels, first + panelsPerTask);
        const std::int64_t tiles = last - first;
        thread_local std::vector<std::uint32_t> words;
        thread_local std::vector<float> factors;
        words.resize(std::size_t(tiles * wordsSize));
        factors.resize(std::size_t(tiles * groupsSize * 2));
        for (std::int64_t p = first; p < last; ++p) {
            std::uint32_t* w = words.data() + (p - first) * wordsSize;
            float* scales = factors.data() + (p - first) * groupsSize * 2;
            float* biases = scales + groupsSize;
            for (std::int64_t j = 0; j < panelColumns; ++j) {
                const std::int64_t row = p * panelColumns + j;
                const bool inside = row < n;
                for (std::int64_t i = 0; i < wordsPerRow; ++i) {
                    const std::uint32_t word = inside ? plane.codes[row * wordsPerRow + i] : 0u;
                    for (int t = 0; t < 4; ++t)
                        w[(i * 4 + t) * panelColumns + j] = (word >> (2 * t)) & 0x03030303u;
                }
                for (std::int64_t g = 0; g < groupsPerRow; ++g) {
                    scales[g * panelColumns + j] = inside ? plane.scales[row * groupsPerRow + g] : 0.0f;
                    biases[g * panelColumns + j] = inside ? plane.biases[row * groupsPerRow + g] : 0.0f;
                }
            }
        }
        for (std::int64_t rp = firstRowPanel; rp < lastRowPanel; ++rp) {
            const std::int64_t rows = std::min(panelRows, m - rp * panelRows);
            for (std::int64_t p = first; p < last; ++p) {
                const float* scales = factors.data() + (p - first) * groupsSize * 2;
                kr.slicedTile(slices.data() + rp * panelBytes, blockScales.data() + rp * blocks * panelRows,
                    groupSums.data() + rp * groupsPerRow * panelRows, k, block, groupSize,
                    words.data() + (p - first) * wordsSize, scales, scales + groupsSize,
                    y + rp * panelRows * n + p * panelColumns, n, rows, std::min(panelColumns, n - p * panelColumns));
            }
        }
        if (finish)
            (*finish)(firstRowPanel * panelRows, std::min(m, lastRowPanel * panelRows), first * panelColumns,
                std::min(n, last * panelColumns));
    });
    return true;
}

} // namespace

void quantizedGemm(const float* x, std::int64_t m, std::int64_t k, const QuantizedPlaneData* planes, int planeCount,
    std::int64_t n, std::int64_t groupSize, float* y, const BlockFinish* finish)
{
    if (emptyProduct(m, n, k, y))
        return;
    const Kernels& kr = kernels();
    const int nr = kr.nr;
    if (m <= kFewRows) {
        quantizedFewRows(kr, x, m, k, planes, planeCount, n, groupSize, y);
        if (finish)
            (*finish)(0, m, 0, n);
        return;
    }
    // One plane only: the float panels carry a sum of planes for the price of one, the integer sums
    // cost one pass per plane.
    if (kr.slicedTile && planeCount == 1 && slicedProduct(kr, x, m, k, planes[0], n, groupSize, y, finish))
        return;
    const AlignedFloats packed = packRows(kr, x, k, 1, m, k);
    const std::int64_t wordsPerRow = k / 16, groupsPerRow = k / groupSize;
    // Up to 8 panels per task, so that each packed row panel read from memory serves 128 columns.
    const std::int64_t columnPanels = (n + nr - 1) / nr;
    const std::int64_t threads = ThreadPool::shared().threadCount();
    blockedProduct(
        kr, m, n, k, packed.get(), std::clamp<std::int64_t>(columnPanels / threads, 1, 8),
        [&](std::int64_t p, std::int64_t k0, std::int64_t kc, float* panel) -> const float* {
            for (int plane = 0; plane < planeCount; ++plane)
                kr.dequantPanel(planes[plane].codes, wordsPerRow, planes[plane].scales, planes[plane].biases,
                    groupsPerRow, groupSize, p * nr, std::min<std::int64_t>(nr, n - p * nr), k0, kc, panel, plane > 0);
            return panel;
        },
        y, false, finish);
}

namespace {

// A few rows of x against stored weight rows, as runs that any thread may redo: the job owns x's copy and
// where each matrix is, and the weights outlive any late thread (a model's mapping waits for them before it
// goes).
struct StoredRows final : MatricesJob<StoredMatrix> {
    std::vector<float> x;
    const Kernels* kr = nullptr;
    std::int64_t k = 0;

    void compute(std::int64_t start, std::int64_t rows, std::int64_t r0, std::int64_t r1, float* buffer) const override
    {
        eachPart(start, rows, r0, r1, [&](std::size_t j, std::int64_t a, std::int64_t b, std::int64_t at) {
            kr->rowDots(x.data(), m, k, ms[j].w, ms[j].type, ms[j].ldw, a, b, k, buffer + at, rows);
        });
    }
};

std::size_t weightSize(WeightType type)
{
    return type == WeightType::float32 ? 4 : 2;
}

// Up to 16 rows of x (a token, a short batch): each weight row meets them all while it is in L1, so the
// weights come from memory once, converted in registers; in runs any thread may redo, as a token's products
// are (a thread held up by the host otherwise holds up the token).
void fewRowsProducts(const StoredMatrix* ms, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>* then)
{
    std::int64_t total = 0, bytes = 0;
    for (std::size_t j = 0; j < count; ++j) {
        total += ms[j].n;
        bytes += ms[j].n * k * std::int64_t(weightSize(ms[j].type));
    }
    const std::int64_t n = then ? ms[0].n : total;
    thread_local std::vector<std::shared_ptr<StoredRows>> jobs;
    const auto job = reusableJob(jobs);
    job->x.assign(x, x + m * k);
    job->kr = &kernels();
    job->ms.assign(ms, ms + count);
    job->k = k;
    job->m = m;
    job->then = then;
    bool lasting = true;
    for (std::size_t j = 0; j < count; ++j)
        lasting = lasting
            && outlivesLateThreads(
                ms[j].w, std::size_t(std::max<std::int64_t>(0, (ms[j].n - 1) * ms[j].ldw + k)) * weightSize(ms[j].type));
    runRedoable(job, n, std::max<std::int64_t>(1, (std::int64_t(128) << 10) / std::max<std::int64_t>(1, bytes / n)),
        lasting);
}

} // namespace

namespace {

// x packed for the blocked products of stored matrices. A prompt's products alternate between a few k (1024,
// 2048, 1024, 3072 in a layer) and the buffer cache hands out a kept buffer only of about the size asked for:
// each change of k came as fresh pages, whose faults took 7% of the output and down products' time. Asked for
// as at least 8 MB (backed by 2 MB pages, only those touched held), one kept buffer serves them at every k.
AlignedFloats packedForStored(const Kernels& kr, const float* x, std::int64_t m, std::int64_t k)
{
    constexpr std::int64_t floor = (std::int64_t(8) << 20) / 4;
    return packRows(kr, x, k, 1, m, k, floor);
}

// The blocked product of one stored matrix (n > 0, k > 0) with x packed by packedForStored.
void storedBlocked(const Kernels& kr, const StoredMatrix& s, std::int64_t k, const float* packedX, std::int64_t m)
{
    const void* w = s.w;
    const WeightType type = s.type;
    const std::int64_t n = s.n, ldw = s.ldw;
    float* y = s.y;
    const std::size_t size = weightSize(type);
    const auto* bytes = static_cast<const std::byte*>(w);
    const int nr = kr.nr;
    const std::int64_t panels = (n + nr - 1) / nr;
    const std::int64_t threads = ThreadPool::shared().threadCount();
    blockedProduct(
        kr, m, n, k, packedX, std::clamp<std::int64_t>(panels / threads, 1, 8),
        [&](std::int64_t p, std::int64_t k0, std::int64_t kc, float* panel) -> const float* {
            // Rows [p nr, p nr + nr) of W, columns [k0, k0 + kc), into the micro kernel's [kc][nr]: each row
            // widened as a run (vector conversions), then laid across the panel's columns.
            alignas(64) float row[kBlockK];
            const std::int64_t rows = std::min<std::int64_t>(nr, n - p * nr);
            if (type == WeightType::float16) {
                kr.float16Panel(reinterpret_cast<const std::uint16_t*>(bytes) + (p * nr) * ldw + k0, ldw, rows, kc, panel);
                return panel;
            }
            for (std::int64_t j = 0; j < nr; ++j) {
                if (j >= rows) {
                    for (std::int64_t i = 0; i < kc; ++i)
                        panel[i * nr + j] = 0.0f;
                    continue;
                }
                const std::byte* from = bytes + std::size_t((p * nr + j) * ldw + k0) * size;
                const float* values = row;
                if (type == WeightType::float32)
                    std::memcpy(row, from, std::size_t(kc) * 4);
                else if (type == WeightType::float16)
                    kr.float16ToFloat(reinterpret_cast<const std::uint16_t*>(from), row, kc);
                else
                    kr.bfloat16ToFloat(reinterpret_cast<const std::uint16_t*>(from), row, kc);
                for (std::int64_t i = 0; i < kc; ++i)
                    panel[i * nr + j] = values[i];
            }
            return panel;
        },
        y, false, nullptr, type == WeightType::float16 ? TileOrder::rowsInner : TileOrder::panelsInner);
}

} // namespace

void storedProducts(const StoredMatrix* ms, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>* then)
{
    if (count == 0 || m == 0)
        return;
    bool together = m <= 16 && k > 0;
    for (std::size_t j = 0; j < count; ++j)
        together = together && ms[j].n > 0 && (!then || ms[j].n == ms[0].n);
    if (!together) {
        if (m > 16 && k > 0) {
            // Many rows: x packed once for all the matrices (a layer's q, k and v, its gate and up).
            const Kernels& kr = kernels();
            const AlignedFloats packedX = packedForStored(kr, x, m, k);
            for (std::size_t j = 0; j < count; ++j)
                if (ms[j].n > 0)
                    storedBlocked(kr, ms[j], k, packedX.get(), m);
        } else {
            for (std::size_t j = 0; j < count; ++j)
                storedProduct(ms[j].w, ms[j].type, ms[j].n, k, ms[j].ldw, x, m, ms[j].y);
        }
        if (then && ms[0].n > 0)
            (*then)(0, ms[0].n);
        return;
    }
    fewRowsProducts(ms, count, k, x, m, then);
}

void storedProduct(const void* w, WeightType type, std::int64_t n, std::int64_t k, std::int64_t ldw, const float* x,
    std::int64_t m, float* y)
{
    if (emptyProduct(m, n, k, y))
        return;
    const StoredMatrix one {w, type, n, ldw, y};
    if (m <= 16)
        return fewRowsProducts(&one, 1, k, x, m, nullptr);
    const Kernels& kr = kernels();
    const AlignedFloats packedX = packedForStored(kr, x, m, k);
    storedBlocked(kr, one, k, packedX.get(), m);
}

void widenedProduct(std::int64_t n, std::int64_t k, const RowWiden& widen, const float* x, std::int64_t m, float* y)
{
    if (emptyProduct(m, n, k, y))
        return;
    const Kernels& kr = kernels();
    const int nr = kr.nr;
    const AlignedFloats packedX = packRows(kr, x, k, 1, m, k);
    const std::int64_t panels = (n + nr - 1) / nr;
    const std::int64_t threads = ThreadPool::shared().threadCount();
    blockedProduct(
        kr, m, n, k, packedX.get(), std::clamp<std::int64_t>(panels / threads, 1, 8),
        [&](std::int64_t p, std::int64_t k0, std::int64_t kc, float* panel) -> const float* {
            alignas(64) float row[kBlockK];
            const std::int64_t rows = std::min<std::int64_t>(nr, n - p * nr);
            for (std::int64_t j = 0; j < nr; ++j) {
                if (j >= rows) {
                    for (std::int64_t i = 0; i < kc; ++i)
                        panel[i * nr + j] = 0.0f;
                    continue;
                }
                widen(p * nr + j, k0, kc, row);
                for (std::int64_t i = 0; i < kc; ++i)
                    panel[i * nr + j] = row[i];
            }
            return panel;
        },
        y, false);
}

void pooledGemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t rowA, std::int64_t colA,
    const float* b, std::int64_t rowB, std::int64_t colB, float* c, bool accumulate)
{
    if (m == 0 || n == 0 || k == 0)
        return;
    const Kernels& kr = kernels();
    const int nr = kr.nr;
    const AlignedFloats packedA = packRows(kr, a, rowA, colA, m, k);
    const std::int64_t columnPanels = (n + nr - 1) / nr;
    AlignedFloats packedB = allocateFloats(columnPanels * nr * k);
    ThreadPool::shared().parallelFor(columnPanels, [&](std::int64_t p) {
        packB(b + p * nr * colB, rowB, colB, k, std::min<std::int64_t>(nr, n - p * nr), packedB.get() + p * nr * k);
    });
    // The packed right factor is read in place: 16 panels per task (256 KB of a 256-deep block) stay in
    // the core's cache while the task's rows stream past.
    blockedProduct(
        kr, m, n, k, packedA.get(), std::min<std::int64_t>(columnPanels, 16),
        [&](std::int64_t p, std::int64_t k0, std::int64_t, float*) -> const float* {
            return packedB.get() + p * nr * k + k0 * nr;
        },
        c, accumulate);
}

void PackedPanels::Free::operator()(std::byte* p) const
{
    ::operator delete[](p, std::align_val_t(64));
}

std::shared_ptr<const PackedPanels> packPanels(
    const void* src, WeightType type, std::int64_t n, std::int64_t k, std::int64_t rowStride, std::int64_t colStride)
{
    auto packed = std::make_shared<PackedPanels>();
    const Kernels& kr = kernels();
    packed->kernels = &kr;
    packed->type = type;
    packed->n = n;
    packed->k = k;
    packed->nr = kr.nr;
    const std::size_t size = packed->elementSize();
    const std::int64_t panels = packed->panels(), nr = kr.nr;
    const std::size_t bytes = std::max<std::size_t>(std::size_t(panels * nr * k) * size, 64);
    packed->storage.reset(static_cast<std::byte*>(::operator new[](bytes, std::align_val_t(64))));
    const auto* from = static_cast<const std::byte*>(src);
    std::byte* to = packed->storage.get();
    ThreadPool::shared().parallelFor(panels, [&](std::int64_t p) {
        std::byte* panel = to + std::size_t(p * k * nr) * size;
        for (std::int64_t j = 0; j < nr; ++j) {
            const std::int64_t r = p * nr + j;
            for (std::int64_t i = 0; i < k; ++i) {
                std::byte* d = panel + std::size_t(i * nr + j) * size;
                if (r < n)
                    std::memcpy(d, from + (r * rowStride + i * colStride) * std::int64_t(size), size);
                else
                    std::memset(d, 0, size);
            }
        }
    });
    return packed;
}

void packedProduct(const PackedPanels& w, const float* x, std::int64_t m, float* y)
{
    const Kernels& kr = *w.kernels;
    const std::int64_t n = w.n, k = w.k, nr = w.nr, panels = w.panels();
    if (emptyProduct(m, n, k, y))
        return;
    if (m <= kFewRows) {
        // Whole panels per task: each streams its panels' bytes once, front to back.
        parallelRange(panels, 2, [&](std::int64_t p0, std::int64_t p1) {
            alignas(64) float edge[kFewRows * 64];
            for (std::int64_t p = p0; p < p1; ++p) {
                const std::int64_t cols = std::min(nr, n - p * nr);
                if (cols == nr) {
                    kr.columnDots(x, m, k, w.panel(p), w.type, nr, 0, nr, k, y + p * nr, n);
                    continue;
                }
                kr.columnDots(x, m, k, w.panel(p), w.type, nr, 0, nr, k, edge, nr);
                for (std::int64_t r = 0; r < m; ++r)
                    std::memcpy(y + r * n + p * nr, edge + r * nr, std::size_t(cols) * sizeof(float));
            }
        });
        return;
    }
    const AlignedFloats packedX = packRows(kr, x, k, 1, m, k);
    const std::int64_t threads = ThreadPool::shared().threadCount();
    const bool wide = w.type == WeightType::float32;
    blockedProduct(
        kr, m, n, k, packedX.get(),
        wide ? std::min<std::int64_t>(panels, 16) : std::clamp<std::int64_t>(panels / threads, 1, 8),
        [&](std::int64_t p, std::int64_t k0, std::int64_t kc, float* scratch) -> const float* {
            const std::byte* panel = w.panel(p) + std::size_t(k0 * nr) * w.elementSize();
            if (wide)
                return reinterpret_cast<const float*>(panel);
            const auto* halves = reinterpret_cast<const std::uint16_t*>(panel);
            if (w.type == WeightType::bfloat16)
                kr.bfloat16ToFloat(halves, scratch, kc * nr);
            else
                kr.float16ToFloat(halves, scratch, kc * nr);
            return scratch;
        },
        y, false);
}

} // namespace arraykit::detail
