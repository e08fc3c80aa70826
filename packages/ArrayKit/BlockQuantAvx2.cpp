// Built with -mavx2 -mfma -mf16c; used only when the CPU reports all three.
#include "packages/ArrayKit/BlockQuantIsa.h"
#include "packages/ArrayKit/detail/Prefetch.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace arraykit::detail::avx2 {

namespace {

inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Lane j of the result is the sum of all eight lanes of p[j]: one sum per sub-block of 32, so a whole block
// is scaled by one vector multiply instead of eight broadcasts.
inline __m256i laneSums(const __m256i* p)
{
    const __m256i a = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
    const __m256i b = _mm256_hadd_epi32(_mm256_hadd_epi32(p[4], p[5]), _mm256_hadd_epi32(p[6], p[7]));
    return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
}

// For chunk j of 32 values of a q6_K block, its two sixteen-value scales spread over 8 int16 lanes each.
alignas(16) constexpr std::uint8_t scaleSpread[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5},
    {6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
    {8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9},
    {10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11},
    {12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13},
    {14, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15},
};

// The fifth bits of a q5_0 or q5_1 block's 32 values (bit j of the 4 bytes at p for value j) as 16 or 0 in
// byte j: each byte picks its source byte, keeps its own bit and widens it.
inline __m256i fifthBits(const std::uint8_t* p)
{
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(bits)),
        _mm256_setr_epi8(
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(0x8040201008040201ll);
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit), _mm256_set1_epi8(16));
}

// The 32 four-bit codes of a block's 16 bytes, values 0-15 in order: low nibbles first, then high ones.
inline __m256i nibbles(const std::uint8_t* p)
{
    // Both halves hold the 16 bytes; the upper one shifted down a nibble.
    const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_and_si256(_mm256_srlv_epi64(v, _mm256_setr_epi64x(0, 0, 4, 4)), _mm256_set1_epi8(15));
}

// The 128 six-bit codes, 0-63, of half h of a q6_K block: its low nibbles at 64 h and their top two bits at
// 128 + 32 h, as four vectors of 32 values in order.
inline void q6Half(const std::uint8_t* blk, int h, __m256i v[4])
{
    const __m256i low = _mm256_set1_epi8(15), three = _mm256_set1_epi8(3), top = _mm256_set1_epi8(0x30);
    const __m256i ql0 = load(blk + 64 * h), ql1 = load(blk + 64 * h + 32), qh = load(blk + 128 + 32 * h);
    const __m256i qh2 = _mm256_srli_epi16(qh, 2);
    v[0] = _mm256_or_si256(_mm256_and_si256(ql0, low), _mm256_slli_epi16(_mm256_and_si256(qh, three), 4));
    v[1] = _mm256_or_si256(_mm256_and_si256(ql1, low), _mm256_slli_epi16(_mm256_and_si256(qh2, three), 4));
    v[2] = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql0, 4), low), _mm256_and_si256(qh, top));
    v[3] = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql1, 4), low), _mm256_and_si256(qh2, top));
}

// The 64 codes of sub-blocks 2c and 2c + 1 of a q4_K or q5_K block, 0-15 or 0-31 in order: the low and the
// high nibbles of the 32 bytes at 32 c of its codes, and for q5_K the fifth bits, sub-block j's being bit j
// of each of the 32 bytes at 16 (`high`, loaded once a block).
template<bool five> inline void q45Codes(const std::uint8_t* blk, __m256i high, int c, __m256i& lo, __m256i& hi)
{
    const __m256i low = _mm256_set1_epi8(15), one = _mm256_set1_epi8(1);
    const __m256i v = load(blk + (five ? 48 : 16) + 32 * c);
    lo = _mm256_and_si256(v, low);
    hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
    if constexpr (five) {
        lo = _mm256_or_si256(lo, _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * c), one), 4));
        hi = _mm256_or_si256(hi, _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * c + 1), one), 4));
    }
}

// The kernels, as rowsWith calls them.
struct Kernels {
    // Rows [0, rows) of W from w against one row of x into y[0, rows), for the kinds with a kernel of
    // their own for one row; false for the others.
    static bool tokenRows(BlockKind kind, const std::uint8_t* w, std::int64_t rows, std::size_t rowBytes,
        std::int64_t blocks, const XRow& x, float* y)
    {
        switch (kind) {
        case BlockKind::q4_0:
            for (std::int64_t r = 0; r < rows; ++r)
                q40One(w + std::size_t(r) * rowBytes, blocks, x, y + r);
            return true;
        case BlockKind::q4_K:
            for (std::int64_t r = 0; r < rows; ++r)
                q45One<false>(w + std::size_t(r) * rowBytes, blocks, x, y + r);
            return true;
        case BlockKind::q5_K:
            for (std::int64_t r = 0; r < rows; ++r)
                q45One<true>(w + std::size_t(r) * rowBytes, blocks, x, y + r);
            return true;
        case BlockKind::q6_K:
            for (std::int64_t r = 0; r < rows; ++r)
                q6One(w + std::size_t(r) * rowBytes, blocks, x, y + r);
            return true;
        default:
            return false;
        }
    }

    // The 32-value kinds: value = d * (code - offset) (+ m for q5_1), one float16 d a block; a row's dot is
    // sum_b d_b (sx_b <code, xq>_b - offset xsum_b) (+ m_b xsum_b). q8_0's codes are signed: maddubs takes
    // |code| and the activation with the code's sign; the other kinds' codes are unsigned as maddubs wants
    // them. Pair sums stay below 2 * 127 * 127, inside int16.
    template<BlockKind kind, int M>
    static void small(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        if constexpr (M == 1 && kind == BlockKind::q4_0)
            return q40One(w, blocks, x[0], res);
        constexpr std::size_t bytes = kind == BlockKind::q8_0 ? 34
            : kind == BlockKind::q4_0                         ? 18
            : kind == BlockKind::q5_0                         ? 22
                                                              : 24;
        constexpr float offset = kind == BlockKind::q4_0 ? 8.0f : kind == BlockKind::q5_0 ? 16.0f : 0.0f;
        const __m256i ones16 = _mm256_set1_epi16(1);
        // Two sums per row, for even and odd blocks: one chain of multiply-adds a block waited on itself.
        __m256 even[M], odd[M];
        float evenMinimums[M], oddMinimums[M]; // sum_b (m_b - offset d_b) xsum_b
        for (int i = 0; i < M; ++i) {
            even[i] = odd[i] = _mm256_setzero_ps();
            evenMinimums[i] = oddMinimums[i] = 0;
        }
        const auto step = [&](std::int64_t b, __m256 * sums, float* minimums) __attribute__((always_inline))
        {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            const float d = halfAt(blk);
            float shift = -offset * d;
            __m256i codes, signs = _mm256_setzero_si256();
            if constexpr (kind == BlockKind::q8_0) {
                signs = load(blk + 2);
                codes = _mm256_sign_epi8(signs, signs);
            } else if constexpr (kind == BlockKind::q4_0) {
                codes = nibbles(blk + 2);
            } else if constexpr (kind == BlockKind::q5_0) {
                codes = _mm256_or_si256(nibbles(blk + 6), fifthBits(blk + 2));
            } else {
                shift = halfAt(blk + 2);
                codes = _mm256_or_si256(nibbles(blk + 8), fifthBits(blk + 4));
            }
            for (int i = 0; i < M; ++i) {
                __m256i q = load(x[i].q + 32 * b);
                if constexpr (kind == BlockKind::q8_0)
                    q = _mm256_sign_epi8(q, signs);
                const __m256i p = _mm256_madd_epi16(_mm256_maddubs_epi16(codes, q), ones16);
                sums[i] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p), _mm256_set1_ps(d * x[i].scale[b]), sums[i]);
                if constexpr (kind != BlockKind::q8_0)
                    minimums[i] += shift * x[i].sum[b];
            }
        };
        std::int64_t b = 0;
        for (; b + 2 <= blocks; b += 2) {
            // A core streaming its rows alone reads them at a plain read's rate only with this help.
            prefetchAhead(w + std::size_t(b) * bytes, 2 * bytes);
            step(b, even, evenMinimums);
            step(b + 1, odd, oddMinimums);
        }
        if (b < blocks)
            step(b, even, evenMinimums);
        for (int i = 0; i < M; ++i)
            res[i] = hsum(_mm256_add_ps(even[i], odd[i])) + (evenMinimums[i] + oddMinimums[i]);
    }

    // A token's row of x against q4_0, eight blocks at a time: their eight scales put into one vector
    // (times x's block scales, and as 8 d times x's block sums for the offset), each block's lanes then
    // converted and added into four float sums. A block's scalar scale, multiply and broadcast cost as
    // much as its product.
    static void q40One(const std::uint8_t* w, std::int64_t blocks, const XRow& x, float* res)
    {
        const __m256i ones16 = _mm256_set1_epi16(1), mask15 = _mm256_set1_epi8(15);
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 offsets = _mm256_setzero_ps();
        std::int64_t b = 0;
        for (; b + 8 <= blocks; b += 8) {
            const std::uint8_t* blk = w + std::size_t(b) * 18;
            prefetchAhead(blk, 8 * 18);
            // Put together in integer registers, idle here: a gather's microcode held up the products.
            std::uint64_t packed[2] = {0, 0};
            for (int j = 0; j < 8; ++j) {
                std::uint16_t h;
                std::memcpy(&h, blk + 18 * j, 2);
                packed[j / 4] |= std::uint64_t(h) << (16 * (j % 4));
            }
            const __m256 d = _mm256_cvtph_ps(_mm_set_epi64x(std::int64_t(packed[1]), std::int64_t(packed[0])));
            const __m256 factors = _mm256_mul_ps(d, _mm256_loadu_ps(x.scale + b));
            offsets = _mm256_fmadd_ps(d, _mm256_loadu_ps(x.sum + b), offsets);
            // Two blocks a vector: block 2t's bytes in the low half and 2t + 1's in the high one, so that one
            // shift and two masks give both blocks' codes, low nibbles (values 0-15) and high ones (16-31),
            // and x's halves are put together to match. Their pair sums (at most 4 * 15 * 127) add up in
            // int16 and widen once, the lanes of each block then scaled by its factor.
#pragma GCC unroll 4
            for (int t = 0; t < 4; ++t) {
                const std::uint8_t* a = blk + 18 * (2 * t) + 2;
                const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(a + 18),
                    reinterpret_cast<const __m128i*>(a));
                const __m256i low = _mm256_and_si256(v, mask15);
                const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask15);
                const std::int8_t* q = x.q + 32 * (b + 2 * t);
                const __m256i xLow = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 32),
                    reinterpret_cast<const __m128i*>(q));
                const __m256i xHigh = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 48),
                    reinterpret_cast<const __m128i*>(q + 16));
                const __m256i p = _mm256_madd_epi16(
                    _mm256_add_epi16(_mm256_maddubs_epi16(low, xLow), _mm256_maddubs_epi16(high, xHigh)), ones16);
                const __m256 factor = _mm256_permutevar8x32_ps(factors,
                    _mm256_setr_epi32(2 * t, 2 * t, 2 * t, 2 * t, 2 * t + 1, 2 * t + 1, 2 * t + 1, 2 * t + 1));
                acc[t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p), factor, acc[t]);
            }
        }
        float tail = 0;
        for (; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 18;
            const float d = halfAt(blk);
            const __m256i p = _mm256_madd_epi16(_mm256_maddubs_epi16(nibbles(blk + 2), load(x.q + 32 * b)), ones16);
            acc[0] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p), _mm256_set1_ps(d * x.scale[b]), acc[0]);
            tail += d * x.sum[b];
        }
        res[0] = hsum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])))
            - 8.0f * (hsum(offsets) + tail);
    }

    // q4_K and q5_K: value = d * scale_j * code - dmin * min_j for sub-block j, so a row's dot is
    // sum_j (d * scale_j * sx_j * <code, xq>_j - dmin * min_j * xsum_j), the codes unsigned (maddubs' first
    // operand), the activations signed. Pair sums stay below 2 * 31 * 127, inside int16.
    template<bool five, int M> static void q45(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        if constexpr (M == 1)
            return q45One<five>(w, blocks, x[0], res);
        constexpr std::size_t bytes = five ? 176 : 144;
        const __m256i ones16 = _mm256_set1_epi16(1);
        __m256 acc[M];
        for (int i = 0; i < M; ++i)
            acc[i] = _mm256_setzero_ps();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            const __m128i sm = scalesAndMins(blk + 4);
            const __m256 scales
                = _mm256_mul_ps(_mm256_set1_ps(halfAt(blk)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sm)));
            const __m256 mins = _mm256_mul_ps(
                _mm256_set1_ps(halfAt(blk + 2)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8))));
            __m256i codes[8];
            const __m256i high = five ? load(blk + 16) : _mm256_setzero_si256();
            for (int c = 0; c < 4; ++c)
                q45Codes<five>(blk, high, c, codes[2 * c], codes[2 * c + 1]);
            for (int i = 0; i < M; ++i) {
                const std::int8_t* q = x[i].q + 256 * b;
                __m256i p[8];
                for (int j = 0; j < 8; ++j)
                    p[j] = _mm256_madd_epi16(_mm256_maddubs_epi16(codes[j], load(q + 32 * j)), ones16);
                const __m256 dots = _mm256_cvtepi32_ps(laneSums(p));
                acc[i] = _mm256_fmadd_ps(dots, _mm256_mul_ps(scales, _mm256_loadu_ps(x[i].scale + 8 * b)), acc[i]);
                acc[i] = _mm256_fnmadd_ps(mins, _mm256_loadu_ps(x[i].sum + 8 * b), acc[i]);
            }
        }
        for (int i = 0; i < M; ++i)
            res[i] = hsum(acc[i]);
    }

    // A token's row of x: no reduction across lanes per block (its hadds cost as much as the products).
    // Each sub-block's eight int32 lanes are converted and added into four float sums with their factor
    // (the weight's sub-block scale times x's block scale, permuted out of the block's vector: stored and
    // read back, it measured slower), the lanes summed once at the end.
    template<bool five> static void q45One(const std::uint8_t* w, std::int64_t blocks, const XRow& x, float* res)
    {
        constexpr std::size_t bytes = five ? 176 : 144;
        const __m256i ones16 = _mm256_set1_epi16(1);
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            prefetchAhead(blk, bytes);
            const __m128i sm = scalesAndMins(blk + 4);
            const __m256 scales
                = _mm256_mul_ps(_mm256_set1_ps(halfAt(blk)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sm)));
            const __m256 mins = _mm256_mul_ps(
                _mm256_set1_ps(halfAt(blk + 2)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8))));
            const __m256 factors = _mm256_mul_ps(scales, _mm256_loadu_ps(x.scale + 8 * b));
            acc[0] = _mm256_fnmadd_ps(mins, _mm256_loadu_ps(x.sum + 8 * b), acc[0]);
            const __m256i high = five ? load(blk + 16) : _mm256_setzero_si256();
            const std::int8_t* q = x.q + 256 * b;
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                __m256i lo, hi;
                q45Codes<five>(blk, high, c, lo, hi);
                const __m256i p0 = _mm256_madd_epi16(_mm256_maddubs_epi16(lo, load(q + 64 * c)), ones16);
                const __m256i p1 = _mm256_madd_epi16(_mm256_maddubs_epi16(hi, load(q + 64 * c + 32)), ones16);
                // Sums 2c and 2c + 1 of the block go to different chains: one chain a block waited on its
                // multiply-adds' latency.
                acc[(2 * c) % 4] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p0),
                    _mm256_permutevar8x32_ps(factors, _mm256_set1_epi32(2 * c)), acc[(2 * c) % 4]);
                acc[(2 * c + 1) % 4] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p1),
                    _mm256_permutevar8x32_ps(factors, _mm256_set1_epi32(2 * c + 1)), acc[(2 * c + 1) % 4]);
            }
        }
        res[0] = hsum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
    }

    // A token's row of x against q6_K, as q45One: each sub-block's lanes (the first four its first sixteen
    // values', the last four the others') converted and added into four float sums with their two
    // factors, d times the scale times x's block scale. Spreading the int16 scales per sub-block took two
    // shuffles where one permute of the block's factors does.
    static void q6One(const std::uint8_t* w, std::int64_t blocks, const XRow& x, float* res)
    {
        const __m256i offset = _mm256_set1_epi8(32), ones16 = _mm256_set1_epi16(1);
        const __m256i pairsLow = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3),
                      pairsHigh = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            prefetchAhead(blk, 210);
            const __m256 d = _mm256_set1_ps(halfAt(blk + 208)), xs = _mm256_loadu_ps(x.scale + 8 * b);
            const __m128i sc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192));
            // The factors of the sixteen scales, groups 0-7 and 8-15.
            const __m256 f[2] = {
                _mm256_mul_ps(_mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(sc))),
                    _mm256_permutevar8x32_ps(xs, pairsLow)),
                _mm256_mul_ps(_mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(sc, 8)))),
                    _mm256_permutevar8x32_ps(xs, pairsHigh)),
            };
            const std::int8_t* q = x.q + 256 * b;
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                __m256i v[4];
                q6Half(blk, h, v);
#pragma GCC unroll 4
                for (int t = 0; t < 4; ++t) {
                    // Sub-block 4h + t: groups 8h + 2t and 8h + 2t + 1, lanes 2t and 2t + 1 of f[h].
                    const __m256i code = _mm256_sub_epi8(v[t], offset);
                    const __m256i prod = _mm256_maddubs_epi16(
                        _mm256_abs_epi8(code), _mm256_sign_epi8(load(q + 32 * (4 * h + t)), code));
                    const __m256 factor = _mm256_permutevar8x32_ps(f[h],
                        _mm256_setr_epi32(2 * t, 2 * t, 2 * t, 2 * t, 2 * t + 1, 2 * t + 1, 2 * t + 1, 2 * t + 1));
                    acc[t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(prod, ones16)), factor, acc[t]);
                }
            }
        }
        res[0] = hsum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
    }

    // q6_K: value = d * scale_g * (code - 32), sixteen values a scale. Both factors are signed, so maddubs takes
    // |code - 32| and the activation with the code's sign; pair sums stay below 2 * 32 * 127.
    template<int M> static void q6(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        if constexpr (M == 1)
            return q6One(w, blocks, x[0], res);
        const __m256i offset = _mm256_set1_epi8(32);
        __m256 acc[M];
        for (int i = 0; i < M; ++i)
            acc[i] = _mm256_setzero_ps();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            const __m256 d = _mm256_set1_ps(halfAt(blk + 208));
            const __m128i sc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192));
            __m256i codes[8];
            for (int h = 0; h < 2; ++h) {
                __m256i v[4];
                q6Half(blk, h, v);
                for (int t = 0; t < 4; ++t)
                    codes[4 * h + t] = _mm256_sub_epi8(v[t], offset);
            }
            for (int i = 0; i < M; ++i) {
                const std::int8_t* q = x[i].q + 256 * b;
                __m256i p[8];
                for (int j = 0; j < 8; ++j) {
                    const __m256i scale = _mm256_cvtepi8_epi16(
                        _mm_shuffle_epi8(sc, _mm_load_si128(reinterpret_cast<const __m128i*>(scaleSpread[j]))));
                    const __m256i prod = _mm256_maddubs_epi16(
                        _mm256_sign_epi8(codes[j], codes[j]), _mm256_sign_epi8(load(q + 32 * j), codes[j]));
                    p[j] = _mm256_madd_epi16(prod, scale);
                }
                const __m256 dots = _mm256_cvtepi32_ps(laneSums(p));
                acc[i] = _mm256_fmadd_ps(dots, _mm256_mul_ps(d, _mm256_loadu_ps(x[i].scale + 8 * b)), acc[i]);
            }
        }
        for (int i = 0; i < M; ++i)
            res[i] = hsum(acc[i]);
    }
};

// Many rows of x: W unpacked a panel of eight rows at a time into the layout the dot products read, word
// g of the panel's row r (its codes of values 4g to 4g + 3) at lane r of vector g, so that a broadcast of
// four of x's codes meets eight weight rows at once and the sums are left one weight row per lane. The
// pairs' int16 sums of a sub-block add up in int16 as far as they cannot overflow, then widen once; each
// sub-block is then scaled as floats (the rows' factors times x's block scale), and the panel's outputs
// are stored as they lie, with no reduction across lanes. Scaling and reducing each sub-block of each
// row pair apart cost as many instructions as its products.
constexpr int panelRows = 8, groupCols = 4;

constexpr bool signedCodes(BlockKind kind)
{
    return kind == BlockKind::q8_0;
}
// q6_K meets x's codes made unsigned (128 added): its signed codes then need no sign of their own, and
// the 128s' share, 128 times each scale times its codes' sum, comes off as a constant of the row.
constexpr bool unsignedX(BlockKind kind)
{
    return kind == BlockKind::q6_K;
}
constexpr bool hasMins(BlockKind kind)
{
    return kind == BlockKind::q4_0 || kind == BlockKind::q4_K || kind == BlockKind::q5_K;
}
// Words of four codes whose pair sums add up in int16: (largest |code|) * 127 * 2 per word.
constexpr int int16Words(BlockKind kind)
{
    return kind == BlockKind::q8_0 ? 1 : kind == BlockKind::q5_K || kind == BlockKind::q6_K ? 4 : 8;
}

// One weight row unpacked: |code| (q8_0's signs apart; q6_K's codes as they are), each sub-block's float
// factor and minimum, and for q6_K the integer scale of each sixteen values and each sub-block's share
// of x's 128s.
struct RowForm {
    std::uint8_t* codes;
    std::int8_t* signs;
    float* factors;
    float* mins;
    std::int8_t* scales;
    std::int32_t* offsets;
};

// The panel: codes and signs [k / 4][panelRows][4], factors and minimums [k / 32][panelRows], q6_K's
// scales [k / 16][panelRows][2] as int16 (one per pair of codes); and its rows as unpacked, [panelRows][k].
struct Panel {
    std::int64_t k = 0;
    std::vector<std::uint8_t> codes, rowCodes;
    std::vector<std::int8_t> signs, rowSigns, rowScales;
    std::vector<float> factors, mins, rowFactors, rowMins;
    std::vector<std::int16_t> scales;
    std::vector<std::int32_t> offsets, rowOffsets;

    // The panel's own fields, or (staging) the rows as unpacked.
    void resize(std::int64_t values, bool staging)
    {
        k = values;
        const std::size_t n = std::size_t(panelRows * k);
        if (staging) {
            rowCodes.assign(n, 0);
            rowSigns.assign(n, 0);
            rowFactors.assign(n / 32, 0.0f);
            rowMins.assign(n / 32, 0.0f);
            rowScales.assign(n / 16, 0);
            rowOffsets.assign(n / 32, 0);
            return;
        }
        codes.assign(n, 0);
        signs.assign(n, 0);
        factors.assign(n / 32, 0.0f);
        mins.assign(n / 32, 0.0f);
        scales.assign(n / 8, 0);
        offsets.assign(n / 32, 0);
    }
    RowForm row(int r)
    {
        return {rowCodes.data() + r * k, rowSigns.data() + r * k, rowFactors.data() + r * (k / 32),
            rowMins.data() + r * (k / 32), rowScales.data() + r * (k / 16), rowOffsets.data() + r * (k / 32)};
    }
};

inline void store(void* p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

template<BlockKind kind> void unpackRow(const std::uint8_t* w, std::int64_t k, const RowForm& out)
{
    const std::int64_t sub = k / 32;
    std::uint8_t* codes = out.codes;
    std::int8_t* signs = out.signs;
    float* factors = out.factors;
    float* mins = out.mins;
    if constexpr (kind == BlockKind::q4_K || kind == BlockKind::q5_K) {
        constexpr bool five = kind == BlockKind::q5_K;
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * (five ? 176 : 144);
            const __m128i sm = scalesAndMins(blk + 4);
            _mm256_storeu_ps(factors + 8 * b,
                _mm256_mul_ps(_mm256_set1_ps(halfAt(blk)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sm))));
            _mm256_storeu_ps(mins + 8 * b,
                _mm256_mul_ps(
                    _mm256_set1_ps(halfAt(blk + 2)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8)))));
            const __m256i high = five ? load(blk + 16) : _mm256_setzero_si256();
            std::uint8_t* c = codes + 256 * b;
            for (int h = 0; h < 4; ++h) {
                __m256i lo, hi;
                q45Codes<five>(blk, high, h, lo, hi);
                store(c + 64 * h, lo);
                store(c + 64 * h + 32, hi);
            }
        }
    } else if constexpr (kind == BlockKind::q6_K) {
        const __m256i offset = _mm256_set1_epi8(32);
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            _mm256_storeu_ps(factors + 8 * b, _mm256_set1_ps(halfAt(blk + 208)));
            std::memcpy(out.scales + 16 * b, blk + 192, 16);
            for (int h = 0; h < 2; ++h) {
                __m256i v[4];
                q6Half(blk, h, v);
                for (int u = 0; u < 4; ++u)
                    store(codes + 256 * b + 128 * h + 32 * u, _mm256_sub_epi8(v[u], offset));
            }
            for (int j = 0; j < 8; ++j) {
                std::int32_t share = 0;
                for (int g = 0; g < 2; ++g) {
                    std::int32_t sum = 0;
                    for (int v = 0; v < 16; ++v)
                        sum += std::int8_t(codes[256 * b + 32 * j + 16 * g + v]);
                    share += sum * out.scales[16 * b + 2 * j + g];
                }
                out.offsets[8 * b + j] = 128 * share;
            }
        }
    } else {
        constexpr std::size_t bytes = kind == BlockKind::q8_0 ? 34 : 18;
        for (std::int64_t s = 0; s < sub; ++s) {
            const std::uint8_t* blk = w + std::size_t(s) * bytes;
            const float d = halfAt(blk);
            factors[s] = d;
            if constexpr (kind == BlockKind::q8_0) {
                const __m256i code = load(blk + 2);
                store(codes + 32 * s, _mm256_abs_epi8(code));
                store(signs + 32 * s, code);
            } else {
                mins[s] = 8.0f * d;
                store(codes + 32 * s, nibbles(blk + 2));
            }
        }
    }
}

// Lane r of vector j of out: word j of v[r] (eight words of eight rows, transposed).
inline void transposeWords(const __m256i (&v)[8], __m256i (&out)[8])
{
    __m256i t[8], u[8];
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 2; ++p) {
            t[4 * h + 2 * p] = _mm256_unpacklo_epi32(v[4 * h + 2 * p], v[4 * h + 2 * p + 1]);
            t[4 * h + 2 * p + 1] = _mm256_unpackhi_epi32(v[4 * h + 2 * p], v[4 * h + 2 * p + 1]);
        }
    for (int h = 0; h < 2; ++h) {
        u[4 * h] = _mm256_unpacklo_epi64(t[4 * h], t[4 * h + 2]);
        u[4 * h + 1] = _mm256_unpackhi_epi64(t[4 * h], t[4 * h + 2]);
        u[4 * h + 2] = _mm256_unpacklo_epi64(t[4 * h + 1], t[4 * h + 3]);
        u[4 * h + 3] = _mm256_unpackhi_epi64(t[4 * h + 1], t[4 * h + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        out[j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x20);
        out[4 + j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x31);
    }
}

// [panelRows][k] bytes into [k / 4][panelRows][4].
inline void interleave(const std::uint8_t* rows, std::int64_t k, std::uint8_t* out)
{
    for (std::int64_t g = 0; g < k / 4; g += 8) {
        __m256i v[8], t[8];
        for (int r = 0; r < panelRows; ++r)
            v[r] = load(rows + r * k + 4 * g);
        transposeWords(v, t);
        for (int j = 0; j < 8; ++j)
            store(out + (g + j) * 32, t[j]);
    }
}

// Rows [r, r + rows) of W (rowBytes apart) into the panel p through the staging one; p's rows past
// `rows` zero.
template<BlockKind kind> void unpackPanel(const std::uint8_t* w, std::size_t rowBytes, int rows, Panel& stage, Panel& p)
{
    const std::int64_t k = p.k, sub = k / 32;
    for (int r = 0; r < panelRows; ++r) {
        const RowForm row = stage.row(r);
        if (r < rows) {
            unpackRow<kind>(w + std::size_t(r) * rowBytes, k, row);
            continue;
        }
        std::fill(row.codes, row.codes + k, 0);
        std::fill(row.factors, row.factors + sub, 0.0f);
        std::fill(row.mins, row.mins + sub, 0.0f);
        std::fill(row.offsets, row.offsets + sub, 0);
    }
    interleave(stage.rowCodes.data(), k, p.codes.data());
    if constexpr (signedCodes(kind))
        interleave(reinterpret_cast<const std::uint8_t*>(stage.rowSigns.data()), k,
            reinterpret_cast<std::uint8_t*>(p.signs.data()));
    for (std::int64_t s = 0; s < sub; ++s)
        for (int r = 0; r < panelRows; ++r) {
            p.factors[std::size_t(s * panelRows + r)] = stage.rowFactors[std::size_t(r * sub + s)];
            if constexpr (hasMins(kind))
                p.mins[std::size_t(s * panelRows + r)] = stage.rowMins[std::size_t(r * sub + s)];
            if constexpr (unsignedX(kind))
                p.offsets[std::size_t(s * panelRows + r)] = stage.rowOffsets[std::size_t(r * sub + s)];
        }
    if constexpr (kind == BlockKind::q6_K)
        for (std::int64_t g = 0; g < k / 16; ++g)
            for (int r = 0; r < panelRows; ++r)
                p.scales[std::size_t((g * panelRows + r) * 2)] = p.scales[std::size_t((g * panelRows + r) * 2 + 1)]
                    = stage.rowScales[std::size_t(r * (k / 16) + g)];
}

// acc + sums * x's block scale * the rows' factors, the factors read from memory: held in a register,
// they left too few for the sums of four rows of x.
inline __m256 scaled(__m256i sums, const float* xScale, const float* factors, __m256 acc)
{
    return _mm256_fmadd_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(sums), _mm256_broadcast_ss(xScale)), _mm256_loadu_ps(factors), acc);
}

// A chain of integer adds left as written: GCC otherwise reassociates it into a tree of every product
// of a sub-block, computed first and spilled.
inline void keepOrder(__m256i& v)
{
    __asm__("" : "+x"(v));
}

inline __m256i broadcastWord(const std::int8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm256_set1_epi32(v);
}

// The panel against C rows of x from q (row stride k): lane r of out[i] is row r's dot with x's row i.
// Each flush of the int16 sums is widened, converted and scaled at once: sums kept in int32 across them
// as well left too many live registers for four rows of x.
template<BlockKind kind, int C>
__attribute__((noinline)) void panelDots(
    const Panel& p, const std::int8_t* q, const float* xs, const float* xm, __m256* out)
{
    constexpr bool sgn = signedCodes(kind);
    constexpr int G = int16Words(kind);
    const std::int64_t k = p.k, sub = k / 32;
    const __m256i ones16 = _mm256_set1_epi16(1);
    const auto* codes = p.codes.data();
    const auto* signs = p.signs.data();
    __m256 acc[C];
    for (int i = 0; i < C; ++i)
        acc[i] = _mm256_setzero_ps();
    for (std::int64_t s = 0; s < sub; ++s) {
        __m256i t[C];
        for (int i = 0; i < C; ++i)
            t[i] = _mm256_setzero_si256();
        const float* factors = p.factors.data() + s * panelRows;
        if constexpr (unsignedX(kind)) {
            // Two words' pairs fill int16 (255 * 32 * 2 each); each two widen with their sixteen values'
            // scale and add up in int32 from the 128s' share taken off.
#pragma GCC unroll 4
            for (int h = 0; h < 4; ++h) {
                const std::size_t at = std::size_t((8 * s + 2 * h) * 32);
                const __m256i w0 = load(codes + at), w1 = load(codes + at + 32);
                const __m256i scale = load(p.scales.data() + (2 * s + h / 2) * 2 * panelRows);
#pragma GCC unroll 4
                for (int i = 0; i < C; ++i) {
                    const std::int8_t* xi = q + i * k + 32 * s + 8 * h;
                    const __m256i pairs = _mm256_add_epi16(
                        _mm256_maddubs_epi16(broadcastWord(xi), w0), _mm256_maddubs_epi16(broadcastWord(xi + 4), w1));
                    const __m256i wide = _mm256_madd_epi16(pairs, scale);
                    t[i] = h == 0 ? _mm256_sub_epi32(wide, load(p.offsets.data() + s * panelRows))
                                  : _mm256_add_epi32(t[i], wide);
                    keepOrder(t[i]);
                }
            }
            for (int i = 0; i < C; ++i)
                acc[i] = scaled(t[i], xs + i * sub + s, factors, acc[i]);
            continue;
        }
#pragma GCC unroll 8
        for (int g = 0; g < 8; ++g) {
            const std::size_t at = std::size_t((8 * s + g) * 32);
            const __m256i w = load(codes + at);
            const __m256i sg = sgn ? load(signs + at) : _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int i = 0; i < C; ++i) {
                const __m256i xb = broadcastWord(q + i * k + 32 * s + 4 * g);
                const __m256i pairs = _mm256_maddubs_epi16(w, sgn ? _mm256_sign_epi8(xb, sg) : xb);
                if constexpr (G == 1) {
                    // q8_0: a word's pairs fill int16; they widen at once and add up in int32.
                    const __m256i wide = _mm256_madd_epi16(pairs, ones16);
                    t[i] = g == 0 ? wide : _mm256_add_epi32(t[i], wide);
                    keepOrder(t[i]);
                    if (g == 7)
                        acc[i] = scaled(t[i], xs + i * sub + s, factors, acc[i]);
                } else {
                    t[i] = g % G == 0 ? pairs : _mm256_add_epi16(t[i], pairs);
                    keepOrder(t[i]);
                    if (g % G == G - 1) {
                        // q6_K's scale of these sixteen values, else one.
                        const __m256i scale = kind == BlockKind::q6_K
                            ? load(p.scales.data() + (2 * s + g / 4) * 2 * panelRows)
                            : ones16;
                        acc[i] = scaled(_mm256_madd_epi16(t[i], scale), xs + i * sub + s, factors, acc[i]);
                    }
                }
            }
        }
        if constexpr (hasMins(kind)) {
            const __m256 mins = _mm256_loadu_ps(p.mins.data() + s * panelRows);
            for (int i = 0; i < C; ++i)
                acc[i] = _mm256_fnmadd_ps(mins, _mm256_broadcast_ss(xm + i * sub + s), acc[i]);
        }
    }
    for (int i = 0; i < C; ++i)
        out[i] = acc[i];
}

template<BlockKind kind>
void panelsOf(const std::uint8_t* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const std::int64_t k = x.k, sub = k / 32;
    const std::size_t rowBytes = std::size_t(k / blockValueCount(kind)) * blockBytes(kind);
    // Named through references: the thread_local names would be another thread's inside a lambda.
    thread_local Panel stageBuffer;
    thread_local std::vector<Panel> panelBuffer;
    Panel& stage = stageBuffer;
    std::vector<Panel>& panels = panelBuffer;
    if (stage.k != k)
        stage.resize(k, true);
    const std::int64_t count = (r1 - r0 + panelRows - 1) / panelRows;
    if (std::int64_t(panels.size()) < count)
        panels.resize(std::size_t(count));
    for (std::int64_t p = 0; p < count; ++p) {
        Panel& panel = panels[std::size_t(p)];
        if (panel.k != k)
            panel.resize(k, false);
        const std::int64_t r = r0 + p * panelRows;
        unpackPanel<kind>(
            w + std::size_t(r) * rowBytes, rowBytes, int(std::min<std::int64_t>(panelRows, r1 - r)), stage, panel);
    }
    // x's rows in chunks held in the core's cache while every panel of the range passes them; the panels,
    // unpacked once, come from the shared cache once per chunk.
    const std::int64_t chunk = rowsPerChunk(k);
    thread_local std::vector<std::int8_t> unsignedBuffer;
    std::vector<std::int8_t>& unsignedCodes = unsignedBuffer;
    for (std::int64_t t0 = 0; t0 < m; t0 += chunk) {
        const std::int64_t t1 = std::min(m, t0 + chunk);
        if constexpr (unsignedX(kind)) {
            unsignedCodes.resize(std::size_t((t1 - t0) * k));
            const __m256i flip = _mm256_set1_epi8(char(0x80));
            for (std::int64_t j = 0; j < (t1 - t0) * k; j += 32)
                store(unsignedCodes.data() + j, _mm256_xor_si256(load(x.q.data() + t0 * k + j), flip));
        }
        for (std::int64_t p = 0; p < count; ++p) {
            const Panel& panel = panels[std::size_t(p)];
            const std::int64_t r = r0 + p * panelRows;
            const int rows = int(std::min<std::int64_t>(panelRows, r1 - r));
            for (std::int64_t i0 = t0; i0 < t1; i0 += groupCols) {
                const int n = int(std::min<std::int64_t>(groupCols, t1 - i0));
                const std::int8_t* q = unsignedX(kind) ? unsignedCodes.data() + (i0 - t0) * k : x.q.data() + i0 * k;
                const float* xs = x.scale.data() + i0 * sub;
                const float* xm = x.sum.data() + i0 * sub;
                __m256 out[groupCols];
                switch (n) {
                case 1:
                    panelDots<kind, 1>(panel, q, xs, xm, out);
                    break;
                case 2:
                    panelDots<kind, 2>(panel, q, xs, xm, out);
                    break;
                case 3:
                    panelDots<kind, 3>(panel, q, xs, xm, out);
                    break;
                default:
                    panelDots<kind, groupCols>(panel, q, xs, xm, out);
                    break;
                }
                for (int i = 0; i < n; ++i) {
                    float* to = y + (i0 + i) * ldy + r;
                    if (rows == panelRows) {
                        _mm256_storeu_ps(to, out[i]);
                    } else {
                        alignas(32) float lanes[panelRows];
                        _mm256_store_ps(lanes, out[i]);
                        std::copy(lanes, lanes + rows, to);
                    }
                }
            }
        }
    }
}

} // namespace

bool panelsFit(BlockKind kind, std::int64_t k)
{
    return k % 256 == 0 && kind != BlockKind::q5_0 && kind != BlockKind::q5_1;
}

void int8Panels(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const auto* base = reinterpret_cast<const std::uint8_t*>(w);
    switch (kind) {
    case BlockKind::q8_0:
        return panelsOf<BlockKind::q8_0>(base, r0, r1, x, m, ldy, y);
    case BlockKind::q4_0:
        return panelsOf<BlockKind::q4_0>(base, r0, r1, x, m, ldy, y);
    case BlockKind::q4_K:
        return panelsOf<BlockKind::q4_K>(base, r0, r1, x, m, ldy, y);
    case BlockKind::q5_K:
        return panelsOf<BlockKind::q5_K>(base, r0, r1, x, m, ldy, y);
    case BlockKind::q6_K:
        return panelsOf<BlockKind::q6_K>(base, r0, r1, x, m, ldy, y);
    default:
        return int8Rows(kind, w, r0, r1, x, m, ldy, y);
    }
}

void quantizeRows(const float* x, std::int64_t m, std::int64_t k, Int8Rows& out)
{
    out.resize(m, k);
    quantizeRowRange(x, 0, m, out);
}

void quantizeRowRange(const float* x, std::int64_t i0, std::int64_t i1, Int8Rows& out)
{
    const std::int64_t blocks = out.k / 32;
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::int64_t b = i0 * blocks; b < i1 * blocks; ++b) {
        const float* v = x + 32 * b;
        const __m256 a0 = _mm256_loadu_ps(v), a1 = _mm256_loadu_ps(v + 8), a2 = _mm256_loadu_ps(v + 16),
                     a3 = _mm256_loadu_ps(v + 24);
        const __m256 most = _mm256_max_ps(_mm256_max_ps(_mm256_andnot_ps(signBit, a0), _mm256_andnot_ps(signBit, a1)),
            _mm256_max_ps(_mm256_andnot_ps(signBit, a2), _mm256_andnot_ps(signBit, a3)));
        __m128 mx = _mm_max_ps(_mm256_castps256_ps128(most), _mm256_extractf128_ps(most, 1));
        mx = _mm_max_ps(mx, _mm_movehl_ps(mx, mx));
        mx = _mm_max_ss(mx, _mm_movehdup_ps(mx));
        const float amax = _mm_cvtss_f32(mx);
        const float scale = amax / 127.0f;
        const __m256 inv = _mm256_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
        // Rounded to nearest (the default rounding mode), so |code| <= 127: never -128, whose sign flip
        // maddubs could not take.
        const __m256i i0 = _mm256_cvtps_epi32(_mm256_mul_ps(a0, inv)), i1 = _mm256_cvtps_epi32(_mm256_mul_ps(a1, inv)),
                      i2 = _mm256_cvtps_epi32(_mm256_mul_ps(a2, inv)), i3 = _mm256_cvtps_epi32(_mm256_mul_ps(a3, inv));
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(i0, i1), _mm256_packs_epi32(i2, i3)), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.q.data() + 32 * b), packed);
        out.scale[std::size_t(b)] = scale;
        // The sum of the rounded values, not of x: the offset or minimum term then meets the same x as the
        // codes, and the product is the stored weights' with rounded x. With x's own sum the rounding's error
        // was weighed by the unsigned codes (0..15 for q4_0) rather than by the weights, about twice as much.
        const __m256i codeSum = _mm256_add_epi32(_mm256_add_epi32(i0, i1), _mm256_add_epi32(i2, i3));
        __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(codeSum), _mm256_extracti128_si256(codeSum, 1));
        s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0x4E));
        s4 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, 0xB1));
        out.sum[std::size_t(b)] = float(_mm_cvtsi128_si32(s4)) * scale;
    }
}

void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    rowsWith<Kernels>(kind, w, r0, r1, x, m, ldy, y);
}

namespace {

// M rows of x against rows [r0, r1) of W. Expanding a block to floats in memory and reading it back, then
// scaling each value, cost a token's decode twice its F16 time: here the codes stay in registers and the
// scale multiplies the block's sum. Two sums per row of x (even and odd blocks) keep the chains short.
template<int M>
void q8FloatRowsOf(const std::uint8_t* w, std::int64_t r0, std::int64_t r1, std::int64_t k, const float* x,
    std::int64_t ldy, float* y)
{
    constexpr std::size_t blockBytes = 34;
    const std::int64_t blocks = k / 32;
    const std::size_t rowBytes = std::size_t(blocks) * blockBytes;
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint8_t* row = w + std::size_t(r) * rowBytes;
        __m256 acc[M][2];
        for (int i = 0; i < M; ++i)
            acc[i][0] = acc[i][1] = _mm256_setzero_ps();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = row + std::size_t(b) * blockBytes;
            const __m256 d = _mm256_set1_ps(halfAt(blk));
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 2));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 18));
            const __m256 q0 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
            const __m256 q1 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_unpackhi_epi64(lo, lo)));
            const __m256 q2 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
            const __m256 q3 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_unpackhi_epi64(hi, hi)));
            for (int i = 0; i < M; ++i) {
                const float* xi = x + i * k + b * 32;
                const __m256 s01 = _mm256_fmadd_ps(q1, _mm256_loadu_ps(xi + 8), _mm256_mul_ps(q0, _mm256_loadu_ps(xi)));
                const __m256 s23
                    = _mm256_fmadd_ps(q3, _mm256_loadu_ps(xi + 24), _mm256_mul_ps(q2, _mm256_loadu_ps(xi + 16)));
                acc[i][b & 1] = _mm256_fmadd_ps(d, _mm256_add_ps(s01, s23), acc[i][b & 1]);
            }
        }
        for (int i = 0; i < M; ++i)
            y[i * ldy + r] = hsum(_mm256_add_ps(acc[i][0], acc[i][1]));
    }
}

} // namespace

void q8FloatRows(const std::byte* w, std::int64_t r0, std::int64_t r1, std::int64_t k, const float* x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(w);
    switch (m) {
    case 1: return q8FloatRowsOf<1>(bytes, r0, r1, k, x, ldy, y);
    case 2: return q8FloatRowsOf<2>(bytes, r0, r1, k, x, ldy, y);
    case 3: return q8FloatRowsOf<3>(bytes, r0, r1, k, x, ldy, y);
    case 4: return q8FloatRowsOf<4>(bytes, r0, r1, k, x, ldy, y);
    case 5: return q8FloatRowsOf<5>(bytes, r0, r1, k, x, ldy, y);
    case 6: return q8FloatRowsOf<6>(bytes, r0, r1, k, x, ldy, y);
    case 7: return q8FloatRowsOf<7>(bytes, r0, r1, k, x, ldy, y);
    default: return q8FloatRowsOf<8>(bytes, r0, r1, k, x, ldy, y);
    }
}

} // namespace arraykit::detail::avx2
