#include "packages/ArrayKit/BlockQuant.h"

#include "packages/ArrayKit/BlockQuantInt8.h"
#include "packages/ArrayKit/Error.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/RedoableRuns.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <array>
#include <cblas.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace arraykit {

namespace {

inline float halfAt(const std::byte* p)
{
    std::uint16_t bits;
    std::memcpy(&bits, p, 2);
    return floatFromFloat16(bits);
}

// Expands one stored block into 32 floats. The layouts: a float16 scale d (q5_1 and q4_1 add a float16
// minimum m), for the 5-bit kinds 32 high bits, then 16 bytes of low nibbles, value j in the low nibble of
// byte j and value j + 16 in its high nibble; q8_0 holds 32 signed bytes.
// Byte j of entry b is 16 when bit j of b is set: the fifth bits of eight values in one load.
constexpr std::array<std::uint64_t, 256> fifthBits = [] {
    std::array<std::uint64_t, 256> table {};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            if (b >> j & 1)
                table[std::size_t(b)] |= std::uint64_t(16) << (8 * j);
    return table;
}();

template<BlockKind kind>
constexpr int valuesOf = kind == BlockKind::q4_K || kind == BlockKind::q5_K || kind == BlockKind::q6_K ? 256 : 32;

// The six-bit scale and minimum of sub-block j of a q4_K or q5_K block, from its twelve packed bytes: the
// first four sub-blocks keep theirs in the low six bits of bytes j and j + 4, the last four in the nibbles of
// bytes j + 4 with the top two bits from bytes j - 4 and j.
inline void scaleMin(int j, const std::uint8_t* q, float& scale, float& min)
{
    if (j < 4) {
        scale = float(q[j] & 63);
        min = float(q[j + 4] & 63);
    } else {
        scale = float((q[j + 4] & 15) | ((q[j - 4] >> 6) << 4));
        min = float((q[j + 4] >> 4) | ((q[j] >> 6) << 4));
    }
}

// The 256-value kinds. q4_K and q5_K: float16 d and dmin, 12 bytes of packed scales and minimums for eight
// sub-blocks of 32, (q5_K: 32 bytes of fifth bits, bit 2c of byte l for value l of the first sub-block of
// chunk c and bit 2c + 1 for the second), 128 bytes of nibbles: chunk c of 64 values takes bytes [32c, 32c +
// 32), low nibbles first. Value = d * scale * q - dmin * min. q6_K: 128 bytes of low nibbles, 64 bytes of
// high bit pairs, 16 signed scales, float16 d; value = d * scale * (q - 32).
template<BlockKind kind> inline void expandK(const std::byte* block, float* out)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(block);
    // Each loop runs over contiguous bytes, so it vectorises; q6_K gathers its codes as bytes first (whole
    // vectors of bytes per instruction), then widens and scales them in one pass.
    if constexpr (kind == BlockKind::q6_K) {
        alignas(64) std::uint8_t codes[256];
        const float d = halfAt(block + 208);
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t* ql = b + 64 * half;
            const std::uint8_t* qh = b + 128 + 32 * half;
            std::uint8_t* c = codes + 128 * half;
            for (int l = 0; l < 32; ++l) {
                c[l] = std::uint8_t((ql[l] & 15) | ((qh[l] & 3) << 4));
                c[32 + l] = std::uint8_t((ql[32 + l] & 15) | ((qh[l] & 12) << 2));
                c[64 + l] = std::uint8_t((ql[l] >> 4) | (qh[l] & 48));
                c[96 + l] = std::uint8_t((ql[32 + l] >> 4) | ((qh[l] & 192) >> 2));
            }
        }
        const auto* sc = reinterpret_cast<const std::int8_t*>(b + 192);
        for (int g = 0; g < 16; ++g) {
            const float scale = d * float(sc[g]);
            for (int j = 0; j < 16; ++j)
                out[16 * g + j] = float(int(codes[16 * g + j]) - 32) * scale;
        }
    } else {
        const float d = halfAt(block);
        const float dmin = halfAt(block + 2);
        const std::uint8_t* scales = b + 4;
        const std::uint8_t* qh = b + 16;
        const std::uint8_t* q = b + (kind == BlockKind::q5_K ? 48 : 16);
        for (int c = 0; c < 4; ++c) {
            float s1, m1, s2, m2;
            scaleMin(2 * c, scales, s1, m1);
            scaleMin(2 * c + 1, scales, s2, m2);
            const float d1 = d * s1, o1 = dmin * m1, d2 = d * s2, o2 = dmin * m2;
            float* lo = out + 64 * c;
            float* hi = lo + 32;
            if constexpr (kind == BlockKind::q5_K) {
                for (int l = 0; l < 32; ++l)
                    lo[l] = d1 * float((q[l] & 15) | (((qh[l] >> (2 * c)) & 1) << 4)) - o1;
                for (int l = 0; l < 32; ++l)
                    hi[l] = d2 * float((q[l] >> 4) | (((qh[l] >> (2 * c + 1)) & 1) << 4)) - o2;
            } else {
                for (int l = 0; l < 32; ++l)
                    lo[l] = d1 * float(q[l] & 15) - o1;
                for (int l = 0; l < 32; ++l)
                    hi[l] = d2 * float(q[l] >> 4) - o2;
            }
            q += 32;
        }
    }
}

template<BlockKind kind> inline void expandOne(const std::byte* b, float* out)
{
    if constexpr (valuesOf<kind> == 256) {
        expandK<kind>(b, out);
        return;
    }

    const float d = halfAt(b);
    if constexpr (kind == BlockKind::q8_0) {
        const auto* q = reinterpret_cast<const std::int8_t*>(b + 2);
        for (int j = 0; j < 32; ++j)
            out[j] = float(q[j]) * d;
    } else if constexpr (kind == BlockKind::q4_0) {
        const auto* q = reinterpret_cast<const std::uint8_t*>(b + 2);
        for (int j = 0; j < 16; ++j) {
            out[j] = float(int(q[j] & 15) - 8) * d;
            out[j + 16] = float(int(q[j] >> 4) - 8) * d;
        }
    } else if constexpr (kind == BlockKind::q5_0 || kind == BlockKind::q5_1) {
        const bool withMin = kind == BlockKind::q5_1;
        const float m = withMin ? halfAt(b + 2) : 0.0f;
        const std::byte* hp = b + (withMin ? 4 : 2);
        std::uint8_t fifth[32];
        for (int b = 0; b < 4; ++b)
            std::memcpy(fifth + 8 * b, &fifthBits[std::to_integer<std::uint8_t>(hp[b])], 8);
        const auto* q = reinterpret_cast<const std::uint8_t*>(hp + 4);
        const int offset = withMin ? 0 : 16;
        for (int j = 0; j < 16; ++j) {
            out[j] = float(int((q[j] & 15) | fifth[j]) - offset) * d + m;
            out[j + 16] = float(int((q[j] >> 4) | fifth[j + 16]) - offset) * d + m;
        }
    }
}

template<BlockKind kind> void expandRun(const std::byte* blocks, std::int64_t count, float* out)
{
    const std::size_t bytes = blockBytes(kind);
    for (std::int64_t b = 0; b < count / valuesOf<kind>; ++b)
        expandOne<kind>(blocks + std::size_t(b) * bytes, out + b * valuesOf<kind>);
}

// Clang does not clone function templates for several targets: there it is built once, for the baseline.
#if defined(__clang__)
#define ARRAYKIT_FEW_ROWS_TARGETS
#else
#define ARRAYKIT_FEW_ROWS_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// Rows [r0, r1) of W against up to 8 rows of x: each block is expanded once into registers' worth of
// floats and used for every row of x while it is hot.
template<BlockKind kind>
ARRAYKIT_FEW_ROWS_TARGETS void fewRows(const std::byte* w, std::int64_t r0, std::int64_t r1, std::int64_t k,
    const float* x, std::int64_t m, std::int64_t ldy, float* y)
{
    const std::size_t bytes = blockBytes(kind);
    constexpr int V = valuesOf<kind>;
    const std::int64_t blocks = k / V;
    const std::size_t rowBytes = std::size_t(blocks) * bytes;
    alignas(64) float vals[V];
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::byte* row = w + std::size_t(r) * rowBytes;
        float acc[8][8] = {};
        for (std::int64_t b = 0; b < blocks; ++b) {
            expandOne<kind>(row + std::size_t(b) * bytes, vals);
            for (std::int64_t i = 0; i < m; ++i) {
                const float* xi = x + i * k + b * V;
                // Eight partial sums per row of x, so the loop vectorises without reassociating.
                for (int j = 0; j < V; j += 8)
                    for (int l = 0; l < 8; ++l)
                        acc[i][l] += vals[j + l] * xi[j + l];
            }
        }
        for (std::int64_t i = 0; i < m; ++i) {
            float s = 0;
            for (int l = 0; l < 8; ++l)
                s += acc[i][l];
            y[i * ldy + r] = s;
        }
    }
}

// The kinds that round x go through integer dot products where the CPU has them: for few rows
// the float expansion of the blocks would cost more than reading them, and reading W is all a single token
// should cost; for many, W stays in its blocks and each block, unpacked once, meets a chunk of x's rows.
bool roundsX(BlockKind kind, XRounding rounding)
{
    return detail::kernels().isa != detail::Isa::generic
        && (blockValueCount(kind) == 256 || rounding == XRounding::allKinds);
}

// The AVX-512 build of the integer products where the kernels in use are the VNNI level (which the CPU must have).
bool usesVnni()
{
    return detail::kernels().isa == detail::Isa::avx512vnni;
}

// Rows of x from which the work is laid out for a prompt rather than a token.
constexpr std::int64_t manyRows = 17;

using RowsKernel = void (*)(BlockKind, const std::byte*, std::int64_t, std::int64_t, const detail::Int8Rows&,
    std::int64_t, std::int64_t, float*);

// The AVX-512 build has the 256-value kinds and q4_0; the AVX2 build's kernels of the other 32-value kinds
// serve it.
RowsKernel rowsKernel(bool vnni, BlockKind kind)
{
    return vnni && (blockValueCount(kind) == 256 || kind == BlockKind::q4_0) ? detail::vnni::int8Rows
                                                                             : detail::avx2::int8Rows;
}

// A token's products as runs that any thread can redo: the job owns x's codes and where each matrix is,
// which a thread held up past the job's end may still read.
struct TokenProducts final : detail::MatricesJob<BlockMatrix> {
    detail::Int8Rows x;
    bool vnni = false;

    // Matrix j from row r on.
    const std::byte* rowsFrom(std::size_t j, std::int64_t r) const
    {
        return ms[j].w + std::size_t(r) * std::size_t(x.k / blockValueCount(ms[j].kind)) * blockBytes(ms[j].kind);
    }

    void compute(std::int64_t start, std::int64_t rows, std::int64_t r0, std::int64_t r1, float* buffer) const override
    {
        eachPart(start, rows, r0, r1, [&](std::size_t j, std::int64_t a, std::int64_t b, std::int64_t at) {
            rowsKernel(vnni, ms[j].kind)(ms[j].kind, rowsFrom(j, a), 0, b - a, x, m, rows, buffer + at);
        });
    }
};

// then: the matrices share n; each piece is a range of their rows, all of them, followed by then.
void int8Products(const BlockMatrix* ms, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>* then = nullptr)
{
    const bool vnni = usesVnni();
    auto& pool = detail::ThreadPool::shared();
    // Both builds round x alike; the AVX-512 one adds the lane fields its kernels of the 256-value kinds
    // read, for k whole blocks of 256.
    const auto quantizeRange = vnni && k % 256 == 0 ? detail::vnni::quantizeRowRange : detail::avx2::quantizeRowRange;
    std::int64_t total = 0, bytes = 0;
    std::size_t widest = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t rowBytes = std::size_t(k / blockValueCount(ms[j].kind)) * blockBytes(ms[j].kind);
        total += ms[j].n;
        bytes += ms[j].n * std::int64_t(rowBytes);
        widest = std::max(widest, rowBytes);
    }
    const std::int64_t n = then ? ms[0].n : total;
    const std::int64_t threads = pool.threadCount();
    if (m < manyRows) {
        // A token's product reads each weight once at the memory's rate, which a thread idle at the end while
        // the others finish forgoes: runs as long as a thread's share of what is left, down to 32 KB of
        // weights, end within microseconds of each other. Fixed pieces left the threads idle for about a
        // fifth of each product at its end; runs of at least 128 KB, a layer's products being 1 to 4 MB in
        // the 4-bit kinds, left the first threads done idle for 15 us of a 50 us product.
        thread_local std::vector<std::shared_ptr<TokenProducts>> jobs;
        const auto job = detail::reusableJob(jobs);
        job->x.resize(m, k);
        quantizeRange(x, 0, m, job->x);
        job->ms.assign(ms, ms + count);
        job->m = m;
        job->vnni = vnni;
        job->then = then;
        const std::int64_t least
            = std::max<std::int64_t>(1, (std::int64_t(32) << 10) / std::max<std::int64_t>(1, bytes / n));
        bool lasting = true;
        for (std::size_t j = 0; j < count; ++j)
            lasting = lasting
                && detail::outlivesLateThreads(ms[j].w,
                    std::size_t(ms[j].n) * std::size_t(k / blockValueCount(ms[j].kind)) * blockBytes(ms[j].kind));
        detail::runRedoable(job, n, least, lasting);
        return;
    }
    // The caller's buffer, reused; named through a reference, since inside the workers the thread_local
    // name would be their own.
    thread_local detail::Int8Rows buffer;
    detail::Int8Rows& rows = buffer;
    rows.resize(m, k);
    // The panels' offsets need x's code sums, q6_K's panels x's rows in groups of four; rows is sized first,
    // since each range fills its own part. The ranges are of whole groups.
    bool fours = false;
    for (std::size_t j = 0; j < count; ++j)
        fours = fours || ms[j].kind == BlockKind::q6_K;
    fours = fours && vnni;
    if (vnni)
        rows.codeSums.resize(std::size_t(m * k / 16));
    if (fours)
        rows.groupInFours(m, 0, 0);
    detail::parallelRange((m + 3) / 4, 4, [&](std::int64_t g0, std::int64_t g1) {
        const std::int64_t i0 = 4 * g0, i1 = std::min(m, 4 * g1);
        quantizeRange(x, i0, i1, rows);
        if (vnni)
            rows.sumCodes(m, i0, i1);
        if (fours)
            rows.groupInFours(m, i0, i1);
    });
    // A prompt's kernels: W unpacked into the dot products' form where the build has that for the kind.
    const auto manyRowsKernel = [vnni, k](BlockKind kind) {
        if (vnni)
            return detail::vnni::panelsFit(kind) ? detail::vnni::int8Panels : rowsKernel(vnni, kind);
        return detail::avx2::panelsFit(kind, k) ? detail::avx2::int8Panels : rowsKernel(vnni, kind);
    };
    const auto runRows = [&](std::int64_t r0, std::int64_t r1) {
        if (!then)
            return detail::eachPiece(
                ms, count, r0, r1, [&](std::size_t j, std::int64_t lo, std::int64_t hi, std::int64_t first) {
                    manyRowsKernel(ms[j].kind)(ms[j].kind, ms[j].w, lo - first, hi - first, rows, m, ms[j].n, ms[j].y);
                });
        for (std::size_t j = 0; j < count; ++j)
            manyRowsKernel(ms[j].kind)(ms[j].kind, ms[j].w, r0, r1, rows, m, ms[j].n, ms[j].y);
        (*then)(r0, r1);
    };
    // For many rows of x a piece's rows of W stay in the core's cache while every chunk of x passes them,
    // so pieces are as large as that allows while still leaving several per thread.
    const std::int64_t fit = std::max<std::int64_t>(8, std::int64_t((std::size_t(160) << 10) / widest));
    const std::int64_t pieces
        = std::max<std::int64_t>(std::min<std::int64_t>(total, threads * 6), (total + fit - 1) / fit);
    if (pieces == 1)
        return runRows(0, n);
    // Pieces start on whole panels (the AVX-512 build's 32 rows, the AVX2 build's 8): a piece's last panel,
    // partly empty, costs as much as a full one.
    const std::int64_t align = vnni ? 32 : 8;
    const auto bound = [&](std::int64_t p) { return p == pieces ? n : n * p / pieces / align * align; };
    pool.parallelFor(pieces, [&](std::int64_t p) {
        const std::int64_t r0 = bound(p), r1 = bound(p + 1);
        if (r0 < r1)
            runRows(r0, r1);
    });
}

template<BlockKind kind>
void product(
    const std::byte* w, std::int64_t n, std::int64_t k, const float* x, std::int64_t m, float* y, XRounding rounding)
{
    const std::size_t rowBytes = std::size_t(k / valuesOf<kind>) * blockBytes(kind);
    if (roundsX(kind, rounding)) {
        const BlockMatrix one {kind, w, n, y};
        return int8Products(&one, 1, k, x, m);
    }
    if (m <= 16) {
        // Reading W is the whole cost: every thread streams its own rows, x stays in cache.
        for (std::int64_t i0 = 0; i0 < m; i0 += 8) {
            const std::int64_t rows = std::min<std::int64_t>(8, m - i0);
            detail::parallelRange(n, 16, [&](std::int64_t r0, std::int64_t r1) {
                if constexpr (kind == BlockKind::q8_0)
                    if (detail::kernels().isa != detail::Isa::generic)
                        return detail::avx2::q8FloatRows(w, r0, r1, k, x + i0 * k, rows, n, y + i0 * n);
                fewRows<kind>(w, r0, r1, k, x + i0 * k, rows, n, y + i0 * n);
            });
        }
        return;
    }
    if (detail::ThreadPool::shared().threadCount() > 1) {
        // Many rows on several threads: the library's blocked product on the pool, each task widening the
        // rows of W it uses one cache block at a time. Panels widened on the pool and handed to OpenBLAS,
        // whose threads are not the pool's, kept each side's threads waiting on the other's: an encoder's
        // window on six threads took 1.4 times as long so.
        const std::size_t blockSize = blockBytes(kind);
        detail::widenedProduct(
            n, k,
            [&](std::int64_t r, std::int64_t k0, std::int64_t kc, float* out) {
                expandRun<kind>(w + std::size_t(r) * rowBytes + std::size_t(k0 / valuesOf<kind>) * blockSize, kc, out);
            },
            x, m, y);
        return;
    }
    // On one thread OpenBLAS's kernel is the faster: expand a panel of W's rows and let it use the panel for
    // all of x. The panel is a few hundred kilobytes, never the matrix.
    const std::int64_t panel = std::max<std::int64_t>(16, std::min<std::int64_t>(256, (1 << 18) / k));
    std::vector<float> buffer(std::size_t(panel * k));
    for (std::int64_t p0 = 0; p0 < n; p0 += panel) {
        const std::int64_t rows = std::min(panel, n - p0);
        for (std::int64_t r = 0; r < rows; ++r)
            expandRun<kind>(w + std::size_t(p0 + r) * rowBytes, k, buffer.data() + r * k);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(m), int(rows), int(k), 1.0f, x, int(k), buffer.data(),
            int(k), 0.0f, y + p0, int(n));
    }
}

} // namespace

void detail::Int8Rows::resize(std::int64_t m, std::int64_t values)
{
    k = values;
    q.resize(std::size_t(m * k));
    scale.resize(std::size_t(m * k / 32));
    sum.resize(std::size_t(m * k / 32));
    const std::size_t lanes = k % 256 == 0 ? std::size_t(m * k / 16) : 0;
    laneScale.resize(lanes);
    laneOffset.resize(lanes);
}

void detail::Int8Rows::sumCodes(std::int64_t m, std::int64_t i0, std::int64_t i1)
{
    codeSums.resize(std::size_t(m * k / 16));
    for (std::int64_t g = i0 * k / 16; g < i1 * k / 16; ++g) {
        std::int32_t total = 0;
        for (int v = 0; v < 16; ++v)
            total += q[std::size_t(16 * g + v)];
        codeSums[std::size_t(g)] = total;
    }
}

void detail::Int8Rows::groupInFours(std::int64_t m, std::int64_t i0, std::int64_t i1)
{
    fourWords.resize(std::size_t(m * k / 4));
    fourOffsets.resize(std::size_t(m * k / 16 * 2));
    fourScales.resize(std::size_t(m * k / 32));
    for (std::int64_t first = i0; first < i1; first += 4) {
        const std::int64_t rows = std::min<std::int64_t>(4, m - first);
        std::int32_t* words = fourWords.data() + first * (k / 4);
        std::int32_t* offsets = fourOffsets.data() + first * (k / 16) * 2;
        float* scales = fourScales.data() + first * (k / 32);
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int8_t* codes = q.data() + (first + r) * k;
            for (std::int64_t w = 0; w < k / 4; ++w)
                std::memcpy(&words[w * rows + r], codes + 4 * w, 4);
            const std::int32_t* sums = codeSums.data() + (first + r) * (k / 16);
            for (std::int64_t s = 0; s < k / 16; ++s)
                offsets[(s * rows + r) * 2] = offsets[(s * rows + r) * 2 + 1] = -32 * sums[s];
            for (std::int64_t b = 0; b < k / 32; ++b)
                scales[b * rows + r] = scale[std::size_t((first + r) * (k / 32) + b)];
        }
    }
}

std::size_t blockBytes(BlockKind kind)
{
    switch (kind) {
    case BlockKind::q4_0:
        return 18;
    case BlockKind::q5_0:
        return 22;
    case BlockKind::q5_1:
        return 24;
    case BlockKind::q8_0:
        return 34;
    case BlockKind::q4_K:
        return 144;
    case BlockKind::q5_K:
        return 176;
    case BlockKind::q6_K:
        return 210;
    }
    return 0;
}

std::int64_t blockValueCount(BlockKind kind)
{
    return kind == BlockKind::q4_K || kind == BlockKind::q5_K || kind == BlockKind::q6_K ? 256 : 32;
}

const char* blockKindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::q4_0:
        return "q4_0";
    case BlockKind::q5_0:
        return "q5_0";
    case BlockKind::q5_1:
        return "q5_1";
    case BlockKind::q8_0:
        return "q8_0";
    case BlockKind::q4_K:
        return "q4_K";
    case BlockKind::q5_K:
        return "q5_K";
    case BlockKind::q6_K:
        return "q6_K";
    }
    return "?";
}

void expandBlocks(BlockKind kind, const std::byte* blocks, std::int64_t count, float* out)
{
    if (count % blockValueCount(kind) != 0)
        throw Error("expandBlocks: " + std::to_string(count) + " values are not whole blocks of "
            + std::to_string(blockValueCount(kind)));
    switch (kind) {
    case BlockKind::q4_0:
        return expandRun<BlockKind::q4_0>(blocks, count, out);
    case BlockKind::q5_0:
        return expandRun<BlockKind::q5_0>(blocks, count, out);
    case BlockKind::q5_1:
        return expandRun<BlockKind::q5_1>(blocks, count, out);
    case BlockKind::q8_0:
        return expandRun<BlockKind::q8_0>(blocks, count, out);
    case BlockKind::q4_K:
        return expandRun<BlockKind::q4_K>(blocks, count, out);
    case BlockKind::q5_K:
        return expandRun<BlockKind::q5_K>(blocks, count, out);
    case BlockKind::q6_K:
        return expandRun<BlockKind::q6_K>(blocks, count, out);
    }
}

void blockProduct(BlockKind kind, const std::byte* w, std::int64_t n, std::int64_t k, const float* x, std::int64_t m,
    float* y, XRounding rounding)
{
    if (k % blockValueCount(kind) != 0 || k <= 0 || n < 0 || m < 0)
        throw Error("blockProduct: inner extent " + std::to_string(k) + " is not a positive multiple of "
            + std::to_string(blockValueCount(kind)));
    if (m == 0 || n == 0)
        return;
    switch (kind) {
    case BlockKind::q4_0:
        return product<BlockKind::q4_0>(w, n, k, x, m, y, rounding);
    case BlockKind::q5_0:
        return product<BlockKind::q5_0>(w, n, k, x, m, y, rounding);
    case BlockKind::q5_1:
        return product<BlockKind::q5_1>(w, n, k, x, m, y, rounding);
    case BlockKind::q8_0:
        return product<BlockKind::q8_0>(w, n, k, x, m, y, rounding);
    case BlockKind::q4_K:
        return product<BlockKind::q4_K>(w, n, k, x, m, y, rounding);
    case BlockKind::q5_K:
        return product<BlockKind::q5_K>(w, n, k, x, m, y, rounding);
    case BlockKind::q6_K:
        return product<BlockKind::q6_K>(w, n, k, x, m, y, rounding);
    }
}

void blockProducts(
    const BlockMatrix* matrices, std::size_t count, std::int64_t k, const float* x, std::int64_t m, XRounding rounding)
{
    bool together = k > 0 && m > 0;
    for (std::size_t j = 0; j < count; ++j)
        together = together && roundsX(matrices[j].kind, rounding) && k % blockValueCount(matrices[j].kind) == 0
            && matrices[j].n >= 0;
    if (!together) {
        for (std::size_t j = 0; j < count; ++j)
            blockProduct(matrices[j].kind, matrices[j].w, matrices[j].n, k, x, m, matrices[j].y, rounding);
        return;
    }
    int8Products(matrices, count, k, x, m);
}

void blockProductsThen(const BlockMatrix* matrices, std::size_t count, std::int64_t k, const float* x, std::int64_t m,
    const std::function<void(std::int64_t, std::int64_t)>& then, XRounding rounding)
{
    if (count == 0)
        return;
    bool together = k > 0 && m > 0 && matrices[0].n > 0;
    for (std::size_t j = 0; j < count; ++j)
        together = together && roundsX(matrices[j].kind, rounding) && k % blockValueCount(matrices[j].kind) == 0
            && matrices[j].n == matrices[0].n;
    if (!together) {
        blockProducts(matrices, count, k, x, m, rounding);
        if (m > 0 && matrices[0].n > 0)
            then(0, matrices[0].n);
        return;
    }
    int8Products(matrices, count, k, x, m, &then);
}

} // namespace arraykit
