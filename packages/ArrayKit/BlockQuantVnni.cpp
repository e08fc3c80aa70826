// Built with AVX-512 (F, BW, DQ, VL) and VNNI; used only when the CPU reports them.
//
// A block of 256 values is four vectors of 64 codes, vector j holding values [64j, 64j + 64), so that x's
// codes load straight from memory. vpdpbusd leaves each vector's dot products as 16 sums of four; one
// shuffle reduction of the four vectors leaves 16 sums of sixteen (lane 4q + j: the values at 64j + 16q),
// which are scaled as floats, once per block and row of x.
#include "packages/ArrayKit/BlockQuantIsa.h"
#include "packages/ArrayKit/detail/Prefetch.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace arraykit::detail::vnni {

namespace {

inline int loadWord(const std::uint8_t* p)
{
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

inline __m512i load(const void* p)
{
    return _mm512_loadu_si512(p);
}

// The 32 bytes at p in both halves.
inline __m512i twice(const void* p)
{
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
}

// Every 16-bit lane of the first half a, of the second b; the same for bytes.
inline __m512i halves16(short a, short b)
{
    return _mm512_inserti64x4(_mm512_set1_epi16(a), _mm256_set1_epi16(b), 1);
}
inline __m512i halves8(char a, char b)
{
    return _mm512_inserti64x4(_mm512_set1_epi8(a), _mm256_set1_epi8(b), 1);
}

// Lane 4q + j: the sum of the four lanes of 128-bit quarter q of z[j].
inline __m512i quarterSums(__m512i z0, __m512i z1, __m512i z2, __m512i z3)
{
    const __m512i a = _mm512_add_epi32(_mm512_unpacklo_epi32(z0, z1), _mm512_unpackhi_epi32(z0, z1));
    const __m512i b = _mm512_add_epi32(_mm512_unpacklo_epi32(z2, z3), _mm512_unpackhi_epi32(z2, z3));
    return _mm512_add_epi32(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
}

// Lane 4q + j's block of 32 (2j + q / 2) and group of 16 (4j + q).
inline __m512i blockOfLane()
{
    return _mm512_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6, 1, 3, 5, 7, 1, 3, 5, 7);
}
inline __m512i groupOfLane()
{
    return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
}

template<int M> inline void clearSums(__m512 (&acc)[M], __m256 (&accMin)[M])
{
    for (int i = 0; i < M; ++i) {
        acc[i] = _mm512_setzero_ps();
        accMin[i] = _mm256_setzero_ps();
    }
}

// Sixteen sums of sixteen products of four code vectors with x's codes of block b.
inline __m512i dots(const __m512i codes[4], const std::int8_t* q)
{
    const __m512i z = _mm512_setzero_si512();
    return quarterSums(_mm512_dpbusd_epi32(z, codes[0], load(q)), _mm512_dpbusd_epi32(z, codes[1], load(q + 64)),
        _mm512_dpbusd_epi32(z, codes[2], load(q + 128)), _mm512_dpbusd_epi32(z, codes[3], load(q + 192)));
}

// The kernels, as rowsWith calls them.
struct Kernels {
    // q4_K and q5_K: value = d * scale_j * code - dmin * min_j in block j of 32. The codes are unsigned, as
    // vpdpbusd wants its first operand; the minimums multiply x's block sums.
    template<bool five, int M> static void q45(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        constexpr std::size_t bytes = five ? 176 : 144;
        const __m512i low = _mm512_set1_epi8(15), sixteen = _mm512_set1_epi8(16);
        const __m128i blockOfLaneBytes = _mm_setr_epi8(0, 2, 4, 6, 0, 2, 4, 6, 1, 3, 5, 7, 1, 3, 5, 7);
        __m512 acc[M];
        __m256 accMin[M];
        clearSums(acc, accMin);
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            prefetchAhead(blk, bytes);
            const __m128i sm = scalesAndMins(blk + 4);
            const __m128 dd = _mm_cvtph_ps(_mm_cvtsi32_si128(loadWord(blk)));
            const __m512 scales = _mm512_mul_ps(_mm512_broadcastss_ps(dd), // d, then dmin
                _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_shuffle_epi8(sm, blockOfLaneBytes))));
            const __m256 mins = _mm256_mul_ps(_mm256_broadcastss_ps(_mm_movehdup_ps(dd)),
                _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8))));
            const std::uint8_t* qs = blk + (five ? 48 : 16);
            __m512i codes[4];
            // Vector j's first 32 bytes take the low nibbles of bytes [32j, 32j + 32), the last 32 their high ones.
            for (int j = 0; j < 4; ++j) {
                const __m512i v = twice(qs + 32 * j);
                codes[j] = _mm512_and_si512(_mm512_mask_srli_epi16(v, 0xffff0000u, v, 4), low);
            }
            if constexpr (five) {
                // The fifth bit of block j of 32 is bit j of the 32 bytes at 16.
                const __m512i high = twice(blk + 16);
                for (int j = 0; j < 4; ++j) {
                    const __m512i bit = halves8(char(1 << (2 * j)), char(1 << (2 * j + 1)));
                    codes[j] = _mm512_mask_add_epi8(codes[j], _mm512_test_epi8_mask(high, bit), codes[j], sixteen);
                }
            }
            for (int i = 0; i < M; ++i) {
                const __m512 sums = _mm512_cvtepi32_ps(dots(codes, x[i].q + 256 * b));
                acc[i] = _mm512_fmadd_ps(sums, _mm512_mul_ps(scales, _mm512_loadu_ps(x[i].laneScale + 16 * b)), acc[i]);
                accMin[i] = _mm256_fnmadd_ps(mins, _mm256_loadu_ps(x[i].sum + 8 * b), accMin[i]);
            }
        }
        for (int i = 0; i < M; ++i)
            res[i] = _mm512_reduce_add_ps(acc[i]) + hsum(accMin[i]);
    }

    // q6_K: value = d * scale_g * (code - 32) in group g of 16. The codes go in unsigned, 0-63; the 32 each is
    // taken off through x's code sums.
    template<int M> static void q6(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        const __m512i low = _mm512_set1_epi8(15), top = _mm512_set1_epi8(0x30);
        // Bytes l of the 32 high-bit bytes of a half hold bits 4-5 of its values l, 32 + l, 64 + l and 96 + l in
        // their bit pairs 0, 1, 2 and 3: moved to bits 4-5 by these shifts of each vector half.
        const __m512i firstShift = halves16(4, 2);
        const __m512i secondShift = halves16(0, 2);
        const __m512i groups = groupOfLane();
        // a | (b & c)
        constexpr int orMasked = 0xF8;
        __m512 acc[M];
        for (int i = 0; i < M; ++i)
            acc[i] = _mm512_setzero_ps();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * 210;
            prefetchAhead(blk, 210);
            const __m512 scales = _mm512_mul_ps(_mm512_set1_ps(halfAt(blk + 208)),
                _mm512_cvtepi32_ps(_mm512_permutexvar_epi32(
                    groups, _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192))))));
            __m512i codes[4];
            for (int h = 0; h < 2; ++h) {
                const __m512i ql = load(blk + 64 * h), qh = twice(blk + 128 + 32 * h);
                codes[2 * h] = _mm512_ternarylogic_epi32(
                    _mm512_and_si512(ql, low), _mm512_sllv_epi16(qh, firstShift), top, orMasked);
                codes[2 * h + 1] = _mm512_ternarylogic_epi32(
                    _mm512_and_si512(_mm512_srli_epi16(ql, 4), low), _mm512_srlv_epi16(qh, secondShift), top, orMasked);
            }
            for (int i = 0; i < M; ++i) {
                const __m512i sums
                    = _mm512_sub_epi32(dots(codes, x[i].q + 256 * b), _mm512_loadu_si512(x[i].laneOffset + 16 * b));
                acc[i] = _mm512_fmadd_ps(
                    _mm512_cvtepi32_ps(sums), _mm512_mul_ps(scales, _mm512_loadu_ps(x[i].laneScale + 16 * b)), acc[i]);
            }
        }
        for (int i = 0; i < M; ++i)
            res[i] = _mm512_reduce_add_ps(acc[i]);
    }

    // q4_0: value = d * (code - 8), blocks of 32 in 18 bytes. Eight blocks at a time: a vector holds two
    // blocks' codes (low nibbles, then high ones, as x's values lie), and one reduction of the four vectors'
    // dot products leaves sixteen sums, two per block, scaled by their block's d times x's scale and added up
    // as they are; the 8 each comes off with x's block sums. A token's products read only W, so these
    // are few instructions a byte: the AVX2 kernel, a block at a time with scalar scales, fell behind the
    // memory at many threads, and each block's codes, put in place by two loads, an insert and a shuffle a
    // pair, and the sums, folded to eight before scaling, kept this one a fifth behind q4_K's of the same bytes.
    template<int M> static void q40(const std::uint8_t* w, std::int64_t blocks, const XRow* x, float* res)
    {
        constexpr std::size_t bytes = 18;
        const __m512i low = _mm512_set1_epi8(15), z = _mm512_setzero_si512();
        const __m256i strides = _mm256_setr_epi32(0, 18, 36, 54, 72, 90, 108, 126);
        // Lane 4q + j of the sums is quarter q of vector j: block 2j for quarters 0 and 1, 2j + 1 for 2 and 3.
        const __m512i blockOfSum = blockOfLane();
        __m512 acc[M];
        __m256 accMin[M];
        clearSums(acc, accMin);
        std::int64_t b = 0;
        for (; b + 8 <= blocks; b += 8) {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            prefetchAhead(blk, 8 * bytes);
            // The eight d's: each gathered word's low half, narrowed and widened to floats.
            const __m256 d = _mm256_cvtph_ps(
                _mm256_cvtepi32_epi16(_mm256_i32gather_epi32(reinterpret_cast<const int*>(blk), strides, 1)));
            __m512i codes[4];
            for (int j = 0; j < 4; ++j) {
                // Each block's 16 bytes twice, broadcast from memory (the second block over the upper half),
                // the second copy of each shifted down a nibble.
                const std::uint8_t* pair = blk + 2 * bytes * std::size_t(j) + 2;
                const __m512i v = _mm512_mask_broadcast_i32x4(
                    _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pair))), 0xff00,
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + bytes)));
                codes[j] = _mm512_and_si512(_mm512_mask_srli_epi16(v, 0xff00ff00u, v, 4), low);
            }
            for (int i = 0; i < M; ++i) {
                const std::int8_t* q = x[i].q + 32 * b;
                const __m512i sums = quarterSums(_mm512_dpbusd_epi32(z, codes[0], load(q)),
                    _mm512_dpbusd_epi32(z, codes[1], load(q + 64)), _mm512_dpbusd_epi32(z, codes[2], load(q + 128)),
                    _mm512_dpbusd_epi32(z, codes[3], load(q + 192)));
                const __m512 scales = _mm512_permutexvar_ps(
                    blockOfSum, _mm512_castps256_ps512(_mm256_mul_ps(d, _mm256_loadu_ps(x[i].scale + b))));
                acc[i] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums), scales, acc[i]);
                accMin[i] = _mm256_fmadd_ps(d, _mm256_loadu_ps(x[i].sum + b), accMin[i]);
            }
        }
        float tail[M] = {};
        for (; b < blocks; ++b) {
            const std::uint8_t* blk = w + std::size_t(b) * bytes;
            const float d = halfAt(blk);
            const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 2)));
            const __m256i codes
                = _mm256_and_si256(_mm256_srlv_epi64(v, _mm256_setr_epi64x(0, 0, 4, 4)), _mm256_set1_epi8(15));
            for (int i = 0; i < M; ++i) {
                const __m256i p = _mm256_dpbusd_epi32(_mm256_setzero_si256(), codes,
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x[i].q + 32 * b)));
                const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
                const __m128i h2 = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
                const int dot = _mm_cvtsi128_si32(_mm_add_epi32(h2, _mm_shuffle_epi32(h2, _MM_SHUFFLE(2, 3, 0, 1))));
                tail[i] += d * (float(dot) * x[i].scale[b] - 8.0f * x[i].sum[b]);
            }
        }
        for (int i = 0; i < M; ++i)
            res[i] = _mm512_reduce_add_ps(acc[i]) - 8.0f * hsum(accMin[i]) + tail[i];
    }
};

// Many rows of x against a block kind: weight rows in panels of 32, each unpacked once into the layout
// vpdpbusd reads, so that one broadcast of four of x's codes serves two vectors of weight codes and one
// vector load of codes serves every row of x in a group; the dot products leave one row of W per lane:
// lane r of group g holds row r's codes of values 4g to 4g + 3, unsigned (rows 0-15 in the group's first
// vector, 16-31 in its second). A weight value is scale * (code - offset) - min for its sub-block of S
// values: the offset (q6_K's 32, q8_0's 128 added to make its codes unsigned) comes off with x's code sums,
// the minimum (q4_K's and q5_K's, the 32-value kinds' offsets as d * offset) with x's block sums.
// Loads, not the dot products, bounded panels of 16: a broadcast of x for each dot product.
constexpr int kPanelRows = 32;
constexpr int kGroupRows = 6; // rows of x whose sums (two vectors each) stay in registers at once

struct Panels {
    std::vector<std::uint8_t> codes; // per panel [k / 4][16][4]
    std::vector<float> scales, mins; // per panel [k / S][16]
};

struct PanelForm {
    int values; // S
    int offset;
    bool mins;
};

PanelForm formOf(BlockKind kind)
{
    switch (kind) {
    case BlockKind::q6_K:
        return {16, 32, false};
    case BlockKind::q8_0:
        return {32, 128, false};
    default:
        return {32, 0, true};
    }
}

inline __m256i bytes32(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store32(std::uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// One weight row's codes (as the panel stores them) and its sub-blocks' scales and minimums.
void unpackRow(BlockKind kind, const std::uint8_t* row, std::int64_t k, std::uint8_t* codes, float* scales, float* mins)
{
    switch (kind) {
    case BlockKind::q4_K:
    case BlockKind::q5_K: {
        // Whole vectors: the eight scales and minimums at once, and each chunk's low and high nibbles as two
        // stores. A sub-block at a time, with scalar scales and a shift by a count in a register, this
        // loop was most of a prompt's panel unpacking, a sixth of a short prompt's time.
        const bool five = kind == BlockKind::q5_K;
        const __m256i low = _mm256_set1_epi8(15), sixteen = _mm256_set1_epi8(16);
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = row + std::size_t(b) * (five ? 176 : 144);
            const __m128i sm = scalesAndMins(blk + 4);
            _mm256_storeu_ps(scales + b * 8,
                _mm256_mul_ps(_mm256_set1_ps(halfAt(blk)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sm))));
            _mm256_storeu_ps(mins + b * 8,
                _mm256_mul_ps(
                    _mm256_set1_ps(halfAt(blk + 2)), _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sm, 8)))));
            const std::uint8_t* qs = blk + (five ? 48 : 16);
            const __m256i qh = bytes32(blk + 16);
            // Chunk c of 64 values: sub-block 2c in the low nibbles, 2c + 1 in the high ones; for q5_K bits 2c
            // and 2c + 1 of each high-bit byte as their fifth bits.
            for (int c = 0; c < 4; ++c) {
                const __m256i v = bytes32(qs + 32 * c);
                __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
                if (five) {
                    lo = _mm256_mask_add_epi8(
                        lo, _mm256_test_epi8_mask(qh, _mm256_set1_epi8(char(1 << (2 * c)))), lo, sixteen);
                    hi = _mm256_mask_add_epi8(
                        hi, _mm256_test_epi8_mask(qh, _mm256_set1_epi8(char(1 << (2 * c + 1)))), hi, sixteen);
                }
                store32(codes + 256 * b + 64 * c, lo);
                store32(codes + 256 * b + 64 * c + 32, hi);
            }
        }
        return;
    }
    case BlockKind::q6_K:
        for (std::int64_t b = 0; b < k / 256; ++b) {
            const std::uint8_t* blk = row + std::size_t(b) * 210;
            _mm512_storeu_ps(scales + b * 16,
                _mm512_mul_ps(_mm512_set1_ps(halfAt(blk + 208)),
                    _mm512_cvtepi32_ps(
                        _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 192))))));
            // Half h of 128 values, quarter c of 32 in it, column l: low bits in a nibble of ql, high two in
            // qh. The columns innermost, so that the loop runs over whole vectors of bytes.
            for (int h = 0; h < 2; ++h)
                for (int c = 0; c < 4; ++c) {
                    const std::uint8_t* ql = blk + 64 * h + (c % 2) * 32;
                    const std::uint8_t* qh = blk + 128 + 32 * h;
                    std::uint8_t* out = codes + 256 * b + 128 * h + 32 * c;
                    const __m256i low
                        = _mm256_and_si256(_mm256_srli_epi16(bytes32(ql), c >= 2 ? 4 : 0), _mm256_set1_epi8(15));
                    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes32(qh), 2 * c), _mm256_set1_epi8(3));
                    store32(out, _mm256_or_si256(low, _mm256_slli_epi16(high, 4)));
                }
        }
        return;
    default:
        for (std::int64_t b = 0; b < k / 32; ++b) {
            const std::uint8_t* blk = row + std::size_t(b) * blockBytes(kind);
            const float d = halfAt(blk);
            std::uint8_t* c = codes + 32 * b;
            scales[b] = d;
            if (kind == BlockKind::q8_0) {
                store32(c, _mm256_xor_si256(bytes32(blk + 2), _mm256_set1_epi8(char(0x80))));
                continue;
            }
            const std::uint8_t* qs = blk + (kind == BlockKind::q4_0 ? 2 : kind == BlockKind::q5_0 ? 6 : 8);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_and_si128(v, _mm_set1_epi8(15)));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(c + 16), _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(15)));
            if (kind != BlockKind::q4_0) {
                const std::uint8_t* qh = blk + (kind == BlockKind::q5_0 ? 2 : 4);
                for (int j = 0; j < 32; ++j)
                    c[j] |= std::uint8_t(((qh[j / 8] >> (j % 8)) & 1) << 4);
            }
            mins[b] = kind == BlockKind::q4_0 ? 8 * d : kind == BlockKind::q5_0 ? 16 * d : -halfAt(blk + 2);
        }
        return;
    }
}

// Sixteen rows of sixteen words each become sixteen columns: v[j] then holds word j of every row.
inline void transposeWords(__m512i v[16])
{
    __m512i t[16], u[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(v[i], v[i + 1]);
    }
    // u[4j + c], 128-bit quarter L: word 4L + c of rows 4j to 4j + 3.
    for (int j = 0; j < 16; j += 4) {
        u[j] = _mm512_unpacklo_epi64(t[j], t[j + 2]);
        u[j + 1] = _mm512_unpackhi_epi64(t[j], t[j + 2]);
        u[j + 2] = _mm512_unpacklo_epi64(t[j + 1], t[j + 3]);
        u[j + 3] = _mm512_unpackhi_epi64(t[j + 1], t[j + 3]);
    }
    for (int c = 0; c < 4; ++c) {
        const __m512i x0 = _mm512_shuffle_i32x4(u[c], u[4 + c], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512i x1 = _mm512_shuffle_i32x4(u[c], u[4 + c], _MM_SHUFFLE(3, 1, 3, 1));
        const __m512i y0 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512i y1 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], _MM_SHUFFLE(3, 1, 3, 1));
        v[c] = _mm512_shuffle_i32x4(x0, y0, _MM_SHUFFLE(2, 0, 2, 0));
        v[4 + c] = _mm512_shuffle_i32x4(x1, y1, _MM_SHUFFLE(2, 0, 2, 0));
        v[8 + c] = _mm512_shuffle_i32x4(x0, y0, _MM_SHUFFLE(3, 1, 3, 1));
        v[12 + c] = _mm512_shuffle_i32x4(x1, y1, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

// Rows [r0, r0 + rows) of W into panel p (rows past `rows` zero: their outputs are not stored). The rows
// are unpacked one after another, then turned into the panel's layout sixteen rows by sixteen words at a
// time in registers: a scatter of each row's words cost a third of a prompt's q6_K product.
void unpackPanel(BlockKind kind, const std::uint8_t* w, std::size_t rowBytes, std::int64_t r0, std::int64_t rows,
    std::int64_t k, std::int64_t p, Panels& out)
{
    const std::int64_t sub = k / formOf(kind).values;
    std::uint8_t* codes = out.codes.data() + p * k * kPanelRows;
    float* scales = out.scales.data() + p * sub * kPanelRows;
    float* mins = out.mins.data() + p * sub * kPanelRows;
    // Kinds without minimums never read theirs.
    const bool withMins = formOf(kind).mins;
    std::fill(scales, scales + sub * kPanelRows, 0.0f);
    if (withMins)
        std::fill(mins, mins + sub * kPanelRows, 0.0f);
    thread_local std::vector<std::uint8_t> rowCodes;
    thread_local std::vector<float> rowScales, rowMins;
    rowCodes.resize(std::size_t(k * kPanelRows));
    rowScales.resize(std::size_t(sub));
    rowMins.assign(std::size_t(sub), 0.0f);
    // Named once: through the thread-local names every store would reload where they are.
    std::uint8_t* const rowCode = rowCodes.data();
    float* const rowScale = rowScales.data();
    float* const rowMin = rowMins.data();
    std::memset(rowCode + rows * k, 0, std::size_t((kPanelRows - rows) * k));
    for (std::int64_t r = 0; r < rows; ++r) {
        unpackRow(kind, w + std::size_t(r0 + r) * rowBytes, k, rowCode + r * k, rowScale, rowMin);
        for (std::int64_t s = 0; s < sub; ++s)
            scales[s * kPanelRows + r] = rowScale[s];
        if (withMins)
            for (std::int64_t s = 0; s < sub; ++s)
                mins[s * kPanelRows + r] = rowMin[s];
    }
    // Word g of row r lands in lane r of group g, groups 128 bytes apart, rows 16-31 in a group's second half.
    for (int half = 0; half < 2; ++half)
        for (std::int64_t g = 0; g < k / 4; g += 16) {
            // k is whole blocks of 32: the last sixteen words may be eight.
            const int words = int(std::min<std::int64_t>(16, k / 4 - g));
            const __mmask16 mask = words == 16 ? __mmask16(0xffff) : __mmask16(0xff);
            __m512i v[16];
            for (int i = 0; i < 16; ++i)
                v[i] = _mm512_maskz_loadu_epi32(mask, rowCode + (16 * half + i) * k + 4 * g);
            transposeWords(v);
            for (int j = 0; j < words; ++j)
                _mm512_storeu_si512(codes + (g + j) * kPanelRows * 4 + 64 * half, v[j]);
        }
}

// Rows [i0, i0 + R) of x against panel p: y[(i0 + i) * ldy + c] for its first `cols` rows c. Per sub-block
// of S values, S / 4 dot products of four a lane, the offset's share taken off with x's code sums times the
// offset (offsetSums[i * (k / S) + s], chunk-relative rows), then scaled as floats by the weight row's scale
// (a lane each) times x's block scale, less the minimum times x's block sum.
template<int R, int S, int Offset, bool Mins>
void panelGroup(const Panels& panels, std::int64_t p, std::int64_t k, const Int8Rows& x, const std::int32_t* offsetSums,
    std::int64_t i0, int cols, std::int64_t ldy, float* y)
{
    const std::int64_t sub = k / S;
    const std::uint8_t* codes = panels.codes.data() + p * k * kPanelRows;
    const float* scales = panels.scales.data() + p * sub * kPanelRows;
    const float* mins = panels.mins.data() + p * sub * kPanelRows;
    __m512 acc[R][2];
    for (int i = 0; i < R; ++i)
        acc[i][0] = acc[i][1] = _mm512_setzero_ps();
    const std::int8_t* q = x.q.data() + i0 * k;
    const float* xs = x.scale.data() + i0 * (k / 32);
    const float* xm = x.sum.data() + i0 * (k / 32);
    for (std::int64_t s = 0; s < sub; ++s) {
        // The offset's share starts the sums: nothing is taken off them after.
        __m512i dots[R][2];
        for (int i = 0; i < R; ++i)
            dots[i][0] = dots[i][1]
                = Offset != 0 ? _mm512_set1_epi32(-offsetSums[i * sub + s]) : _mm512_setzero_si512();
        const std::uint8_t* c = codes + s * S * kPanelRows;
        for (int g = 0; g < S / 4; ++g) {
            const __m512i w0 = load(c + 128 * g), w1 = load(c + 128 * g + 64);
            for (int i = 0; i < R; ++i) {
                const __m512i xv
                    = _mm512_set1_epi32(loadWord(reinterpret_cast<const std::uint8_t*>(q + i * k + S * s + 4 * g)));
                dots[i][0] = _mm512_dpbusd_epi32(dots[i][0], w0, xv);
                dots[i][1] = _mm512_dpbusd_epi32(dots[i][1], w1, xv);
            }
        }
        const __m512 ws0 = _mm512_loadu_ps(scales + s * kPanelRows),
                     ws1 = _mm512_loadu_ps(scales + s * kPanelRows + 16);
        for (int i = 0; i < R; ++i) {
            const __m512i d0 = dots[i][0], d1 = dots[i][1];
            const __m512 xsv = _mm512_set1_ps(xs[i * (k / 32) + S * s / 32]);
            acc[i][0] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(d0), _mm512_mul_ps(ws0, xsv), acc[i][0]);
            acc[i][1] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(d1), _mm512_mul_ps(ws1, xsv), acc[i][1]);
            if constexpr (Mins) {
                const __m512 xmv = _mm512_set1_ps(xm[i * (k / 32) + s]);
                acc[i][0] = _mm512_fnmadd_ps(_mm512_loadu_ps(mins + s * kPanelRows), xmv, acc[i][0]);
                acc[i][1] = _mm512_fnmadd_ps(_mm512_loadu_ps(mins + s * kPanelRows + 16), xmv, acc[i][1]);
            }
        }
    }
    const auto keep = [cols](int half) {
        const int n = std::clamp(cols - 16 * half, 0, 16);
        return __mmask16((1u << n) - 1);
    };
    for (int i = 0; i < R; ++i) {
        _mm512_mask_storeu_ps(y + (i0 + i) * ldy, keep(0), acc[i][0]);
        _mm512_mask_storeu_ps(y + (i0 + i) * ldy + 16, keep(1), acc[i][1]);
    }
}

// q6_K's panel against a group of R rows of x (at most four) laid out by Int8Rows::groupInFours. A
// sub-block has 16 values: its four dot products of four a lane start from the offset's share, and the two
// sub-blocks of one of x's blocks of 32 are scaled by the weight rows' scales and summed before x's block
// scale multiplies them once. Scaling every sub-block by both scales took as many vector instructions as
// its dot products, on the same ports; the group's codes, offsets and scales lie in the order they are
// read, so that one pointer each serves every row.
template<int R>
void q6Group(const Panels& panels, std::int64_t p, std::int64_t k, const std::int32_t* words,
    const std::int32_t* offsets, const float* xScales, int cols, std::int64_t ldy, float* y)
{
    const std::int64_t sub = k / 16;
    const std::uint8_t* codes = panels.codes.data() + p * k * kPanelRows;
    const float* scales = panels.scales.data() + p * sub * kPanelRows;
    // dots[i][v]: row i of x against the panel's rows 16v to 16v + 15, over sub-block s.
    const auto subBlock = [&](std::int64_t s, __m512i dots[R][2]) {
        for (int i = 0; i < R; ++i) {
            // Two words of the same value: one load each, where a copy of one would take a vector port.
            dots[i][0] = _mm512_set1_epi32(offsets[(s * R + i) * 2]);
            dots[i][1] = _mm512_set1_epi32(offsets[(s * R + i) * 2 + 1]);
        }
        const std::uint8_t* c = codes + s * 16 * kPanelRows;
        const std::int32_t* xw = words + s * 4 * R;
        for (int g = 0; g < 4; ++g) {
            const __m512i w0 = load(c + 128 * g), w1 = load(c + 128 * g + 64);
            for (int i = 0; i < R; ++i) {
                const __m512i xv = _mm512_set1_epi32(xw[g * R + i]);
                dots[i][0] = _mm512_dpbusd_epi32(dots[i][0], w0, xv);
                dots[i][1] = _mm512_dpbusd_epi32(dots[i][1], w1, xv);
            }
        }
    };
    __m512 acc[R][2];
    for (int i = 0; i < R; ++i)
        acc[i][0] = acc[i][1] = _mm512_setzero_ps();
    for (std::int64_t t = 0; t < k / 32; ++t) {
        __m512i dots[R][2];
        __m512 part[R][2];
        subBlock(2 * t, dots);
        const float* ws = scales + 2 * t * kPanelRows;
        for (int i = 0; i < R; ++i)
            for (int v = 0; v < 2; ++v)
                part[i][v] = _mm512_mul_ps(_mm512_cvtepi32_ps(dots[i][v]), _mm512_loadu_ps(ws + 16 * v));
        subBlock(2 * t + 1, dots);
        for (int i = 0; i < R; ++i)
            for (int v = 0; v < 2; ++v)
                part[i][v] = _mm512_fmadd_ps(
                    _mm512_cvtepi32_ps(dots[i][v]), _mm512_loadu_ps(ws + kPanelRows + 16 * v), part[i][v]);
        for (int i = 0; i < R; ++i) {
            const __m512 xs = _mm512_set1_ps(xScales[t * R + i]);
            acc[i][0] = _mm512_fmadd_ps(part[i][0], xs, acc[i][0]);
            acc[i][1] = _mm512_fmadd_ps(part[i][1], xs, acc[i][1]);
        }
    }
    const auto keep = [cols](int half) {
        const int n = std::clamp(cols - 16 * half, 0, 16);
        return __mmask16((1u << n) - 1);
    };
    for (int i = 0; i < R; ++i) {
        _mm512_mask_storeu_ps(y + i * ldy, keep(0), acc[i][0]);
        _mm512_mask_storeu_ps(y + i * ldy + 16, keep(1), acc[i][1]);
    }
}

// Rows [t0, t1) of x (t0 a multiple of four) against q6_K's panel p, a group of four rows at a time.
void q6Rows(const Panels& panels, std::int64_t p, std::int64_t k, const Int8Rows& x, std::int64_t m, std::int64_t t0,
    std::int64_t t1, int cols, std::int64_t ldy, float* y)
{
    for (std::int64_t i0 = t0; i0 < t1; i0 += 4) {
        const std::int32_t* words = x.fourWords.data() + i0 * (k / 4);
        const std::int32_t* offsets = x.fourOffsets.data() + i0 * (k / 16) * 2;
        const float* xs = x.fourScales.data() + i0 * (k / 32);
        float* out = y + i0 * ldy;
        switch (std::min<std::int64_t>(4, m - i0)) {
        case 1:
            q6Group<1>(panels, p, k, words, offsets, xs, cols, ldy, out);
            break;
        case 2:
            q6Group<2>(panels, p, k, words, offsets, xs, cols, ldy, out);
            break;
        case 3:
            q6Group<3>(panels, p, k, words, offsets, xs, cols, ldy, out);
            break;
        default:
            q6Group<4>(panels, p, k, words, offsets, xs, cols, ldy, out);
            break;
        }
    }
}

template<int S, int Offset, bool Mins>
void panelRows(const Panels& panels, std::int64_t p, std::int64_t k, const Int8Rows& x, const std::int32_t* offsetSums,
    std::int64_t t0, std::int64_t t1, int cols, std::int64_t ldy, float* y)
{
    const std::int64_t sub = k / S;
    std::int64_t i0 = t0;
    for (; i0 + kGroupRows <= t1; i0 += kGroupRows)
        panelGroup<kGroupRows, S, Offset, Mins>(panels, p, k, x, offsetSums + (i0 - t0) * sub, i0, cols, ldy, y);
    const std::int32_t* sums = offsetSums + (i0 - t0) * sub;
    switch (t1 - i0) {
    case 0:
        break;
    case 1:
        panelGroup<1, S, Offset, Mins>(panels, p, k, x, sums, i0, cols, ldy, y);
        break;
    case 2:
        panelGroup<2, S, Offset, Mins>(panels, p, k, x, sums, i0, cols, ldy, y);
        break;
    case 3:
        panelGroup<3, S, Offset, Mins>(panels, p, k, x, sums, i0, cols, ldy, y);
        break;
    case 4:
        panelGroup<4, S, Offset, Mins>(panels, p, k, x, sums, i0, cols, ldy, y);
        break;
    default:
        panelGroup<5, S, Offset, Mins>(panels, p, k, x, sums, i0, cols, ldy, y);
        break;
    }
}

} // namespace

bool panelsFit(BlockKind)
{
    return true;
}

void int8Panels(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    const std::int64_t k = x.k;
    const PanelForm form = formOf(kind);
    const std::int64_t sub = k / form.values;
    const std::size_t rowBytes = std::size_t(k / blockValueCount(kind)) * blockBytes(kind);
    const auto* base = reinterpret_cast<const std::uint8_t*>(w);
    const std::int64_t count = (r1 - r0 + kPanelRows - 1) / kPanelRows;
    thread_local Panels panels;
    panels.codes.resize(std::size_t(count * k * kPanelRows));
    panels.scales.resize(std::size_t(count * sub * kPanelRows));
    panels.mins.resize(panels.scales.size());
    for (std::int64_t p = 0; p < count; ++p)
        unpackPanel(kind, base, rowBytes, r0 + p * kPanelRows,
            std::min<std::int64_t>(kPanelRows, r1 - r0 - p * kPanelRows), k, p, panels);
    // x in chunks that stay in the core's cache beside the unpacked panels, each chunk meeting every panel;
    // q6_K's chunks start on its groups of four rows.
    const bool fours = kind == BlockKind::q6_K;
    const std::int64_t group = fours ? 4 : kGroupRows;
    const std::int64_t chunk = std::max<std::int64_t>(group, (std::int64_t(256) << 10) / k / group * group);
    thread_local std::vector<std::int32_t> codeSums;
    for (std::int64_t t0 = 0; t0 < m; t0 += chunk) {
        const std::int64_t t1 = std::min(m, t0 + chunk);
        if (fours) {
            for (std::int64_t p = 0; p < count; ++p)
                q6Rows(panels, p, k, x, m, t0, t1, int(std::min<std::int64_t>(kPanelRows, r1 - r0 - p * kPanelRows)),
                    ldy, y + r0 + p * kPanelRows);
            continue;
        }
        if (form.offset != 0) {
            // The chunk's code sums per sub-block times the offset, from the sums of 16 made once per product.
            codeSums.resize(std::size_t((t1 - t0) * sub));
            const int parts = form.values / 16;
            const bool summed = x.codeSums.size() == std::size_t(m * k / 16);
            for (std::int64_t i = t0; i < t1; ++i)
                for (std::int64_t s = 0; s < sub; ++s) {
                    std::int32_t total = 0;
                    if (summed) {
                        const std::int32_t* from = x.codeSums.data() + i * (k / 16) + s * parts;
                        total = parts == 1 ? from[0] : from[0] + from[1];
                    } else {
                        for (int v = 0; v < form.values; ++v)
                            total += x.q[std::size_t(i * k + s * form.values + v)];
                    }
                    codeSums[std::size_t((i - t0) * sub + s)] = form.offset * total;
                }
        }
        for (std::int64_t p = 0; p < count; ++p) {
            const int cols = int(std::min<std::int64_t>(kPanelRows, r1 - r0 - p * kPanelRows));
            float* out = y + r0 + p * kPanelRows;
            if (kind == BlockKind::q8_0)
                panelRows<32, 128, false>(panels, p, k, x, codeSums.data(), t0, t1, cols, ldy, out);
            else
                panelRows<32, 0, true>(panels, p, k, x, codeSums.data(), t0, t1, cols, ldy, out);
        }
    }
}

namespace {

} // namespace

void quantizeRows(const float* x, std::int64_t m, std::int64_t k, Int8Rows& out)
{
    out.resize(m, k);
    quantizeRowRange(x, 0, m, out);
}

void quantizeRowRange(const float* x, std::int64_t i0, std::int64_t i1, Int8Rows& out)
{
    avx2::quantizeRowRange(x, i0, i1, out);
    const std::int64_t blocks = out.k / 256;
    const __m512i ones = _mm512_set1_epi8(1), z = _mm512_setzero_si512(), lanes = blockOfLane();
    for (std::int64_t b = i0 * blocks; b < i1 * blocks; ++b) {
        const std::int8_t* q = out.q.data() + 256 * b;
        const __m512i sums
            = quarterSums(_mm512_dpbusd_epi32(z, ones, load(q)), _mm512_dpbusd_epi32(z, ones, load(q + 64)),
                _mm512_dpbusd_epi32(z, ones, load(q + 128)), _mm512_dpbusd_epi32(z, ones, load(q + 192)));
        _mm512_storeu_si512(out.laneOffset.data() + 16 * b, _mm512_slli_epi32(sums, 5));
        _mm512_storeu_ps(out.laneScale.data() + 16 * b,
            _mm512_permutexvar_ps(lanes, _mm512_castps256_ps512(_mm256_loadu_ps(out.scale.data() + 8 * b))));
    }
}

void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y)
{
    rowsWith<Kernels>(kind, w, r0, r1, x, m, ldy, y);
}

} // namespace arraykit::detail::vnni
