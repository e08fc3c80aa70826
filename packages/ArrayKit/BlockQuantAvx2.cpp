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

// The kernels, as rowsWith calls them.
struct Kernels {
    // The 32-value kinds: value = d * (code - offset) (+ m for q5_1), one float16 d a block; a row's dot is
    // sum_b d_b (sx_b <code, xq>_b - offset xsum_b) (+ m_b xsum_b). q8_0's codes are signed: maddubs takes
    // |code| and the activation with the code's sign; the other kinds' codes are unsigned as maddubs wants
    // them. Pair sums stay below 2 * 127 * 127, inside int16.
    template<BlockKind kind, int M>
    static void small(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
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

    // q4_K and q5_K: value = d * scale_j * code - dmin * min_j for sub-block j, so a row's dot is
    // sum_j (d * scale_j * sx_j * <code, xq>_j - dmin * min_j * xsum_j), the codes unsigned (maddubs' first
    // operand), the activations signed. Pair sums stay below 2 * 31 * 127, inside int16.
    template<bool five, int M> static void q45(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        constexpr std::size_t bytes = five ? 176 : 144;
        const __m256i low = _mm256_set1_epi8(15), one = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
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
            const std::uint8_t* qs = blk + (five ? 48 : 16);
            __m256i codes[8];
            const __m256i high = five ? load(blk + 16) : _mm256_setzero_si256();
            for (int c = 0; c < 4; ++c) {
                const __m256i v = load(qs + 32 * c);
                codes[2 * c] = _mm256_and_si256(v, low);
                codes[2 * c + 1] = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
                if constexpr (five) {
                    // The fifth bit of sub-block j's values is bit j of the 32 bytes at 16.
                    codes[2 * c] = _mm256_or_si256(
                        codes[2 * c], _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * c), one), 4));
                    codes[2 * c + 1] = _mm256_or_si256(codes[2 * c + 1],
                        _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * c + 1), one), 4));
                }
            }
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

    // q6_K: value = d * scale_g * (code - 32), sixteen values a scale. Both factors are signed, so maddubs takes
    // |code - 32| and the activation with the code's sign; pair sums stay below 2 * 32 * 127.
    template<int M> static void q6(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        const __m256i low = _mm256_set1_epi8(15), three = _mm256_set1_epi8(3), top = _mm256_set1_epi8(0x30),
                      offset = _mm256_set1_epi8(32);
        __m256 acc[M];
        for (int i = 0; i < M; ++i)
            acc[i] = _mm256_setzero_ps();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            const __m256 d = _mm256_set1_ps(halfAt(blk + 208));
            const __m128i sc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192));
            __m256i codes[8];
            for (int h = 0; h < 2; ++h) {
                const __m256i ql0 = load(blk + 64 * h), ql1 = load(blk + 64 * h + 32), qh = load(blk + 128 + 32 * h);
                const __m256i qh2 = _mm256_srli_epi16(qh, 2);
                const __m256i v[4] = {
                    _mm256_or_si256(_mm256_and_si256(ql0, low), _mm256_slli_epi16(_mm256_and_si256(qh, three), 4)),
                    _mm256_or_si256(_mm256_and_si256(ql1, low), _mm256_slli_epi16(_mm256_and_si256(qh2, three), 4)),
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql0, 4), low), _mm256_and_si256(qh, top)),
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql1, 4), low), _mm256_and_si256(qh2, top)),
                };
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

// Many rows of x: a tile of two weight rows is unpacked once into the form the dot products read, then
// met by x's rows four at a time, each of its 32-value sub-blocks left as eight int32 lanes, converted and
// added into a float sum with its scale (the weight row's times x's block scale), the lanes summed once per
// output at the end. The per-block reduction of the few-row kernels (hadd, permutes) cost as many
// instructions as the products; here a sub-block costs its two products, a convert and a multiply-add.
constexpr int tileRows = 2, tileCols = 4;

// A tile's rows as the dot products read them, for k values: sub-block s (32 values) of row r at
// [r][s]. Unsigned codes for the kinds whose codes are, else |code| and the code (whose sign goes to x).
struct Tile {
    std::int64_t k = 0;
    std::vector<std::uint8_t> codes; // [tileRows][k]
    std::vector<std::int8_t> signs; // [tileRows][k], the signed kinds only
    std::vector<std::int16_t> scales; // [tileRows][k / 32][16], the sub-block's integer scale per pair
    std::vector<float> factors; // [tileRows][k / 256][8], the float factor of each sub-block
    std::vector<float> mins; // [tileRows][k / 256][8], times x's block sums, taken off

    void resize(std::int64_t values)
    {
        k = values;
        codes.assign(std::size_t(tileRows * k), 0);
        signs.assign(std::size_t(tileRows * k), 0);
        scales.assign(std::size_t(tileRows * k / 2), 0);
        factors.assign(std::size_t(tileRows * k / 32), 0.0f);
        mins.assign(std::size_t(tileRows * k / 32), 0.0f);
    }
};

constexpr bool signedCodes(BlockKind kind)
{
    return kind == BlockKind::q8_0 || kind == BlockKind::q6_K;
}
// The 32-value kinds carry their float scale in `factors`, one per sub-block; the pairs' scale is one.
constexpr bool unitScales(BlockKind kind)
{
    return kind == BlockKind::q8_0 || kind == BlockKind::q4_0;
}
constexpr bool hasMins(BlockKind kind)
{
    return kind == BlockKind::q4_0 || kind == BlockKind::q4_K || kind == BlockKind::q5_K;
}

inline void store(void* p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Row t of the tile from the stored row w (or zeros where w is null: a tile's missing row).
template<BlockKind kind> void unpackRow(const std::uint8_t* w, Tile& tile, int t)
{
    const std::int64_t k = tile.k, sub = k / 32;
    std::uint8_t* codes = tile.codes.data() + t * k;
    std::int8_t* signs = tile.signs.data() + t * k;
    std::int16_t* scales = tile.scales.data() + t * sub * 16;
    float* factors = tile.factors.data() + t * sub;
    float* mins = tile.mins.data() + t * sub;
    if (!w) {
        std::fill(factors, factors + sub, 0.0f);
        std::fill(mins, mins + sub, 0.0f);
        return;
    }
    const __m256i low = _mm256_set1_epi8(15);
    if constexpr (kind == BlockKind::q4_K || kind == BlockKind::q5_K) {
        constexpr bool five = kind == BlockKind::q5_K;
        const __m256i one = _mm256_set1_epi8(1);
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * (five ? 176 : 144);
            const __m128i sm = scalesAndMins(blk + 4);
            _mm256_storeu_ps(factors + 8 * b, _mm256_set1_ps(halfAt(blk)));
            _mm256_storeu_ps(mins + 8 * b,
                _mm256_mul_ps(
                    _mm256_set1_ps(halfAt(blk + 2)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8)))));
            alignas(16) std::uint8_t sc[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(sc), sm);
            for (int j = 0; j < 8; ++j)
                store(scales + (8 * b + j) * 16, _mm256_set1_epi16(sc[j]));
            const std::uint8_t* qs = blk + (five ? 48 : 16);
            const __m256i high = five ? load(blk + 16) : _mm256_setzero_si256();
            std::uint8_t* c = codes + 256 * b;
            for (int h = 0; h < 4; ++h) {
                const __m256i v = load(qs + 32 * h);
                __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
                if constexpr (five) {
                    // The fifth bit of sub-block j's values is bit j of the 32 bytes at 16.
                    lo = _mm256_or_si256(
                        lo, _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * h), one), 4));
                    hi = _mm256_or_si256(
                        hi, _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(high, 2 * h + 1), one), 4));
                }
                store(c + 64 * h, lo);
                store(c + 64 * h + 32, hi);
            }
        }
    } else if constexpr (kind == BlockKind::q6_K) {
        const __m256i three = _mm256_set1_epi8(3), top = _mm256_set1_epi8(0x30), offset = _mm256_set1_epi8(32);
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            _mm256_storeu_ps(factors + 8 * b, _mm256_set1_ps(halfAt(blk + 208)));
            const __m128i sc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192));
            for (int j = 0; j < 8; ++j)
                store(scales + (8 * b + j) * 16,
                    _mm256_cvtepi8_epi16(
                        _mm_shuffle_epi8(sc, _mm_load_si128(reinterpret_cast<const __m128i*>(scaleSpread[j])))));
            for (int h = 0; h < 2; ++h) {
                const __m256i ql0 = load(blk + 64 * h), ql1 = load(blk + 64 * h + 32), qh = load(blk + 128 + 32 * h);
                const __m256i qh2 = _mm256_srli_epi16(qh, 2);
                const __m256i v[4] = {
                    _mm256_or_si256(_mm256_and_si256(ql0, low), _mm256_slli_epi16(_mm256_and_si256(qh, three), 4)),
                    _mm256_or_si256(_mm256_and_si256(ql1, low), _mm256_slli_epi16(_mm256_and_si256(qh2, three), 4)),
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql0, 4), low), _mm256_and_si256(qh, top)),
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql1, 4), low), _mm256_and_si256(qh2, top)),
                };
                for (int u = 0; u < 4; ++u) {
                    const __m256i code = _mm256_sub_epi8(v[u], offset);
                    store(codes + 256 * b + 128 * h + 32 * u, _mm256_abs_epi8(code));
                    store(signs + 256 * b + 128 * h + 32 * u, code);
                }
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

// The tile's two rows against C rows of x from q (row stride k): out[r][i]. A sub-block's dots leave
// eight int32 lanes whose sum is the dot; they are added up as floats, each times its sub-block's factor
// and x's block scale, and the lanes summed once at the end.
template<BlockKind kind, int C>
void tileDots(const Tile& tile, const std::int8_t* q, const float* xs, const float* xm, float (*out)[tileCols])
{
    constexpr bool sgn = signedCodes(kind), unit = unitScales(kind), withMins = hasMins(kind);
    const std::int64_t k = tile.k, sub = k / 32;
    const __m256i ones16 = _mm256_set1_epi16(1);
    __m256 acc[tileRows][C];
    for (int r = 0; r < tileRows; ++r)
        for (int i = 0; i < C; ++i)
            acc[r][i] = _mm256_setzero_ps();
    const std::uint8_t* codes[tileRows] = {tile.codes.data(), tile.codes.data() + k};
    const std::int8_t* signs[tileRows] = {tile.signs.data(), tile.signs.data() + k};
    const std::int16_t* scales[tileRows] = {tile.scales.data(), tile.scales.data() + sub * 16};
    const float* factors[tileRows] = {tile.factors.data(), tile.factors.data() + sub};
    const float* mins[tileRows] = {tile.mins.data(), tile.mins.data() + sub};
    for (std::int64_t g = 0; g < sub; g += 8) {
        // Each sub-block's float factor for every pair of rows, read back one at a time as broadcasts.
        alignas(32) float f[C][tileRows][8];
        for (int i = 0; i < C; ++i) {
            const __m256 s = _mm256_loadu_ps(xs + i * sub + g);
            for (int r = 0; r < tileRows; ++r)
                _mm256_store_ps(f[i][r], _mm256_mul_ps(s, _mm256_loadu_ps(factors[r] + g)));
            if constexpr (withMins) {
                const __m256 sums = _mm256_loadu_ps(xm + i * sub + g);
                for (int r = 0; r < tileRows; ++r)
                    acc[r][i] = _mm256_fnmadd_ps(_mm256_loadu_ps(mins[r] + g), sums, acc[r][i]);
            }
        }
        for (int j = 0; j < 8; ++j) {
            const std::int64_t s = g + j;
            __m256i w[tileRows], sg[tileRows];
            for (int r = 0; r < tileRows; ++r) {
                w[r] = load(codes[r] + 32 * s);
                if constexpr (sgn)
                    sg[r] = load(signs[r] + 32 * s);
            }
            for (int i = 0; i < C; ++i) {
                const __m256i xv = load(q + i * k + 32 * s);
                for (int r = 0; r < tileRows; ++r) {
                    const __m256i pairs = _mm256_maddubs_epi16(w[r], sgn ? _mm256_sign_epi8(xv, sg[r]) : xv);
                    const __m256i p = _mm256_madd_epi16(pairs, unit ? ones16 : load(scales[r] + 16 * s));
                    acc[r][i] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(p), _mm256_broadcast_ss(&f[i][r][j]), acc[r][i]);
                }
            }
        }
    }
    for (int r = 0; r < tileRows; ++r)
        for (int i = 0; i < C; ++i)
            out[r][i] = hsum(acc[r][i]);
}

template<BlockKind kind>
void panelsOf(const std::uint8_t* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const std::int64_t k = x.k, sub = k / 32;
    const std::size_t rowBytes = std::size_t(k / blockValueCount(kind)) * blockBytes(kind);
    thread_local Tile buffer;
    Tile& tile = buffer;
    if (tile.k != k)
        tile.resize(k);
    // x's rows in chunks held in the core's cache while every tile of the range passes them.
    const std::int64_t chunk = rowsPerChunk(k);
    for (std::int64_t t0 = 0; t0 < m; t0 += chunk) {
        const std::int64_t t1 = std::min(m, t0 + chunk);
        for (std::int64_t r = r0; r < r1; r += tileRows) {
            const int rows = int(std::min<std::int64_t>(tileRows, r1 - r));
            for (int t = 0; t < tileRows; ++t)
                unpackRow<kind>(t < rows ? w + std::size_t(r + t) * rowBytes : nullptr, tile, t);
            for (std::int64_t i0 = t0; i0 < t1; i0 += tileCols) {
                const int count = int(std::min<std::int64_t>(tileCols, t1 - i0));
                const std::int8_t* q = x.q.data() + i0 * k;
                const float* xs = x.scale.data() + i0 * sub;
                const float* xm = x.sum.data() + i0 * sub;
                float out[tileRows][tileCols];
                switch (count) {
                case 1:
                    tileDots<kind, 1>(tile, q, xs, xm, out);
                    break;
                case 2:
                    tileDots<kind, 2>(tile, q, xs, xm, out);
                    break;
                case 3:
                    tileDots<kind, 3>(tile, q, xs, xm, out);
                    break;
                default:
                    tileDots<kind, tileCols>(tile, q, xs, xm, out);
                    break;
                }
                for (int t = 0; t < rows; ++t)
                    for (int i = 0; i < count; ++i)
                        y[(i0 + i) * ldy + r + t] = out[t][i];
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
        out.sum[std::size_t(b)] = hsum(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
    }
}

void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    rowsWith<Kernels>(kind, w, r0, r1, x, m, ldy, y);
}

} // namespace arraykit::detail::avx2
