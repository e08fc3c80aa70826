#pragma once
// Inside BlockQuant's instruction-set builds (BlockQuantAvx2.cpp, BlockQuantVnni.cpp): what they share.
// Internal linkage, so that each build keeps its own copy compiled for its own instruction set.
#include "packages/ArrayKit/BlockQuantInt8.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace arraykit::detail {
namespace {

inline float halfAt(const std::uint8_t* p)
{
    std::uint16_t bits;
    std::memcpy(&bits, p, 2);
    return _cvtsh_ss(bits);
}

inline float hsum(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// The eight six-bit scales (bytes 0-7) and minimums (bytes 8-15) from the twelve packed bytes at p (16
// bytes are read): the first four of each sit in the low six bits of bytes 0-3 and 4-7, the last four in the
// nibbles of bytes 8-11 with their top two bits in the top bits of bytes 0-3 (scales) and 4-7 (minimums).
// In registers: built from memory through scalar stores, the vector load that followed waited for them.
inline __m128i scalesAndMins(const std::uint8_t* p)
{
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i parts = _mm_shuffle_epi32(u, _MM_SHUFFLE(2, 1, 2, 0)); // words 0, 2, 1, 2
    const __m128i tops = _mm_shuffle_epi32(u, _MM_SHUFFLE(1, 1, 0, 0)); // words 0, 0, 1, 1
    const __m128i low = _mm_and_si128(_mm_srlv_epi32(parts, _mm_setr_epi32(0, 0, 0, 4)),
        _mm_setr_epi32(0x3f3f3f3f, 0x0f0f0f0f, 0x3f3f3f3f, 0x0f0f0f0f));
    return _mm_or_si128(low, _mm_and_si128(_mm_srli_epi32(tops, 2), _mm_setr_epi32(0, 0x30303030, 0, 0x30303030)));
}

// One row of x as a kernel reads it, block b of 256 values at q + 256 b.
struct XRow {
    const std::int8_t* q;
    const float* scale; // per 32 values
    const float* sum; // per 32 values
    const float* laneScale; // per 16 values, the AVX-512 build only
    const std::int32_t* laneOffset;
};

// y[i * ldy + r] for rows r in [r0, r1) of W and every row i of x, x's rows four at a time through the
// build's kernels: Kernels::q45<five, M> (q4_K, or q5_K when five), Kernels::q6<M>, and where the build has
// them Kernels::small<kind, M> (the 32-value kinds) and Kernels::q40<M> (q4_0), for M rows of x.
template<class Kernels, int M>
void rowOf(BlockKind kind, const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
{
    if constexpr (requires { Kernels::template small<BlockKind::q8_0, M>; }) {
        switch (kind) {
        case BlockKind::q8_0:
            return Kernels::template small<BlockKind::q8_0, M>(w, blocks, x, res);
        case BlockKind::q4_0:
            return Kernels::template small<BlockKind::q4_0, M>(w, blocks, x, res);
        case BlockKind::q5_0:
            return Kernels::template small<BlockKind::q5_0, M>(w, blocks, x, res);
        case BlockKind::q5_1:
            return Kernels::template small<BlockKind::q5_1, M>(w, blocks, x, res);
        default:
            break;
        }
    }
    if constexpr (requires { Kernels::template q40<M>; }) {
        if (kind == BlockKind::q4_0)
            return Kernels::template q40<M>(w, blocks, x, res);
    }
    if (kind == BlockKind::q4_K)
        Kernels::template q45<false, M>(w, blocks, x, res);
    else if (kind == BlockKind::q5_K)
        Kernels::template q45<true, M>(w, blocks, x, res);
    else
        Kernels::template q6<M>(w, blocks, x, res);
}

// Rows of x a kernel call takes at once: each block of W is unpacked once for all of them.
constexpr int tokenGroup = 4;

// Many rows of x go in chunks small enough to stay in the core's cache beside the rows of W being used:
// each row of W is then applied to the whole chunk while its blocks are hot, and x comes from the shared
// cache once per chunk and range of W's rows rather than once per row of W.
inline std::int64_t rowsPerChunk(std::int64_t k)
{
    // Per value of a row of x: its code, a quarter of a lane scale and offset, and its share of the block sums.
    const std::int64_t bytes = k + k / 2 + k / 8;
    return std::max<std::int64_t>(tokenGroup, (std::int64_t(192) << 10) / bytes / tokenGroup * tokenGroup);
}

template<class Kernels>
void rowsWith(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const std::int64_t k = x.k, blocks = k / blockValueCount(kind);
    const std::size_t rowBytes = std::size_t(blocks) * blockBytes(kind);
    const auto* base = reinterpret_cast<const std::uint8_t*>(w);
    if constexpr (requires { Kernels::tokenRows; }) {
        // A token's row of x against many short rows of W: one call for them all, where a call a row
        // cost as much as a row's products at k = 1024.
        if (m == 1) {
            const XRow one {x.q.data(), x.scale.data(), x.sum.data(), nullptr, nullptr};
            if (Kernels::tokenRows(kind, base + std::size_t(r0) * rowBytes, r1 - r0, rowBytes, blocks, one, y + r0))
                return;
        }
    }
    const std::int64_t chunk = rowsPerChunk(k);
    for (std::int64_t t0 = 0; t0 < m; t0 += chunk) {
        const std::int64_t t1 = std::min(m, t0 + chunk);
        for (std::int64_t r = r0; r < r1; ++r) {
            const std::uint8_t* row = base + std::size_t(r) * rowBytes;
            for (std::int64_t i0 = t0; i0 < t1; i0 += tokenGroup) {
                XRow rows[tokenGroup];
                const int count = int(std::min<std::int64_t>(tokenGroup, t1 - i0));
                for (int i = 0; i < count; ++i) {
                    const std::int64_t at = i0 + i;
                    // The lane fields exist for whole blocks of 256 only.
                    const bool lanes = !x.laneScale.empty();
                    rows[i] = {x.q.data() + at * k, x.scale.data() + at * (k / 32), x.sum.data() + at * (k / 32),
                        lanes ? x.laneScale.data() + at * (k / 16) : nullptr,
                        lanes ? x.laneOffset.data() + at * (k / 16) : nullptr};
                }
                float res[tokenGroup];
                switch (count) {
                case 1:
                    rowOf<Kernels, 1>(kind, row, blocks, rows, res);
                    break;
                case 2:
                    rowOf<Kernels, 2>(kind, row, blocks, rows, res);
                    break;
                case 3:
                    rowOf<Kernels, 3>(kind, row, blocks, rows, res);
                    break;
                default:
                    rowOf<Kernels, tokenGroup>(kind, row, blocks, rows, res);
                    break;
                }
                for (int i = 0; i < count; ++i)
                    y[(i0 + i) * ldy + r] = res[i];
            }
        }
    }
}

} // namespace
} // namespace arraykit::detail
