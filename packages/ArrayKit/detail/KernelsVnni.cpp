// The 2-bit few-row product on 8-bit integer dot products, built with AVX-512 VNNI on top of the AVX-512
// kernels and used only when the CPU reports it. As in KernelsImpl.inc, only the compiler's own headers,
// helpers of internal linkage and an anonymous namespace: no inline code built for this instruction set can
// reach other callers.
#include "packages/ArrayKit/detail/KernelTable.h"

// GCC 12 takes the undefined pass-through operands inside its AVX-512 intrinsics for uninitialised reads.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#include "packages/ArrayKit/detail/Prefetch.h"

namespace arraykit::detail::avx512vnni {
namespace {

using std::int64_t;
using std::int8_t;
using std::uint32_t;

constexpr int kChunkBytes = 4 * 3 * 64; // a chunk of 16 words: [code position t][slice s][64 bytes]

// 16 vectors transposed: afterwards v[i] lane j holds what v[j] lane i held.
inline void transpose16(__m512 v[16])
{
    __m512 t[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_ps(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps(v[2 * i], v[2 * i + 1]);
    }
    __m512 u[16];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m512d a = _mm512_castps_pd(t[4 * i]), b = _mm512_castps_pd(t[4 * i + 2]);
        const __m512d c = _mm512_castps_pd(t[4 * i + 1]), d = _mm512_castps_pd(t[4 * i + 3]);
        u[4 * i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
        u[4 * i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
        u[4 * i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(c, d));
        u[4 * i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(c, d));
    }
    // u[4 i + e], 128-bit block q: rows 4 i .. 4 i + 3 at element 4 q + e.
#pragma GCC unroll 4
    for (int e = 0; e < 4; ++e) {
        const __m512 a0 = _mm512_shuffle_f32x4(u[e], u[4 + e], 0x88), a1 = _mm512_shuffle_f32x4(u[e], u[4 + e], 0xdd);
        const __m512 b0 = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0x88);
        const __m512 b1 = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0xdd);
        v[e] = _mm512_shuffle_f32x4(a0, b0, 0x88);
        v[8 + e] = _mm512_shuffle_f32x4(a0, b0, 0xdd);
        v[4 + e] = _mm512_shuffle_f32x4(a1, b1, 0x88);
        v[12 + e] = _mm512_shuffle_f32x4(a1, b1, 0xdd);
    }
}

// x row by row in words of 16 elements: each word's d = max |x| / 126, and v = x / d split into three
// int8 slices, v = a + b / 128 + c / 16384 to within 2^-15 (|a| <= 126, |b|, |c| <= 64). Slice bytes go
// where the codes of the word's vector lane sit after one shift and mask: byte 4 L + b of the lane for
// word L holds code 4 b + t. Words past the row are zero. Returns false when a word cannot be held so
// (a value or the word's sum not finite, or a maximum so small that d would lose precision).
// A chunk of 16 words is taken at once, transposed so that vector i holds element i of every word: the
// words' maxima, sums and scales are then plain lane-wise operations.
bool sliceInput(const float* x, int64_t rows, int64_t k, int8_t* slices, float* wordScales, float* wordSums)
{
    const int64_t words = k / 16, chunks = (words + 15) / 16;
    const __m512i byteMask = _mm512_set1_epi32(0xff);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < chunks; ++c) {
            const int64_t inChunk = words - c * 16 < 16 ? words - c * 16 : 16;
            const __mmask16 valid = __mmask16((1u << inChunk) - 1);
            __m512 e[16];
#pragma GCC unroll 16
            for (int l = 0; l < 16; ++l)
                e[l] = l < inChunk ? _mm512_loadu_ps(x + r * k + (c * 16 + l) * 16) : _mm512_setzero_ps();
            transpose16(e);
            __m512 sum = e[0], largest = _mm512_abs_ps(e[0]);
#pragma GCC unroll 16
            for (int i = 1; i < 16; ++i) {
                sum = _mm512_add_ps(sum, e[i]);
                largest = _mm512_max_ps(largest, _mm512_abs_ps(e[i]));
            }
            // max drops NaN; the sum keeps it.
            const __m512 limit = _mm512_set1_ps(__FLT_MAX__);
            const __mmask16 finite = _mm512_cmp_ps_mask(largest, limit, _CMP_LE_OQ)
                & _mm512_cmp_ps_mask(_mm512_abs_ps(sum), limit, _CMP_LE_OQ);
            // d / 16384 times a weight's scale stays a normal float.
            const __mmask16 tiny = _mm512_cmp_ps_mask(largest, _mm512_set1_ps(1e-20f), _CMP_LT_OQ)
                & _mm512_cmp_ps_mask(largest, _mm512_setzero_ps(), _CMP_NEQ_OQ);
            if ((valid & ~finite) != 0 || (valid & tiny) != 0)
                return false;
            _mm512_mask_storeu_ps(wordSums + r * words + c * 16, valid, sum);
            const __m512 d = _mm512_div_ps(largest, _mm512_set1_ps(126.0f));
            _mm512_storeu_ps(wordScales + (r * chunks + c) * 16, _mm512_mul_ps(d, _mm512_set1_ps(1.0f / 16384.0f)));
            // One division per chunk, not one per vector: x times 126 / max differs from x / d by two
            // roundings, 1.2e-7 relative, well inside the product's bound. Zero words take a factor of
            // one, giving zero slices.
            const __m512 inverse = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(largest, _mm512_setzero_ps(), _CMP_EQ_OQ),
                _mm512_div_ps(_mm512_set1_ps(126.0f), largest), _mm512_set1_ps(1.0f));
            __m512i parts[3][16];
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i) {
                const __m512 scaled = _mm512_mul_ps(e[i], inverse);
                constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
                const __m512 a = _mm512_roundscale_ps(scaled, nearest);
                const __m512 rest = _mm512_mul_ps(_mm512_sub_ps(scaled, a), _mm512_set1_ps(128.0f));
                const __m512 b = _mm512_roundscale_ps(rest, nearest);
                const __m512 c2
                    = _mm512_roundscale_ps(_mm512_mul_ps(_mm512_sub_ps(rest, b), _mm512_set1_ps(128.0f)), nearest);
                parts[0][i] = _mm512_cvtps_epi32(a);
                parts[1][i] = _mm512_cvtps_epi32(b);
                parts[2][i] = _mm512_cvtps_epi32(c2);
            }
            int8_t* chunk = slices + (r * chunks + c) * kChunkBytes;
#pragma GCC unroll 4
            for (int t = 0; t < 4; ++t)
#pragma GCC unroll 3
                for (int s = 0; s < 3; ++s) {
                    const __m512i low = _mm512_or_si512(_mm512_and_si512(parts[s][t], byteMask),
                        _mm512_slli_epi32(_mm512_and_si512(parts[s][t + 4], byteMask), 8));
                    const __m512i high = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(parts[s][t + 8], byteMask), 16),
                        _mm512_slli_epi32(parts[s][t + 12], 24));
                    _mm512_storeu_si512(chunk + t * 192 + s * 64, _mm512_or_si512(low, high));
                }
        }
    }
    return true;
}

// How a row's groups lie over its chunks of 16 words: each chunk inside one group, whole groups in each
// chunk, or neither (groups of 3 words, say).
enum class Layout { spanning, dividing, irregular };

struct Groups {
    int64_t wordsPerGroup, groupsPerRow;
    int64_t chunksPerGroup; // spanning
    int64_t groupsPerChunk; // dividing
    __mmask16 chunkGroups; // dividing: the groups of a whole chunk, as a load mask
    __mmask16 lastGroups; // dividing: those of the last chunk
    __m512i spread; // dividing: lane -> group within the chunk
    const int* laneGroups; // irregular: the group of every word
};

// The scale of each lane's word in chunk c of one weight row; `group` is the spanning layout's group of
// the chunk, counted by the caller once for all rows.
template<Layout L>
inline __m512 laneScales(const Groups& g, const float* scales, int64_t c, __mmask16 valid, bool last, int64_t group)
{
    if constexpr (L == Layout::spanning) {
        return _mm512_set1_ps(scales[group]);
    } else if constexpr (L == Layout::dividing) {
        return _mm512_permutexvar_ps(
            g.spread, _mm512_maskz_loadu_ps(last ? g.lastGroups : g.chunkGroups, scales + c * g.groupsPerChunk));
    } else {
        const __m512i groups = _mm512_maskz_loadu_epi32(valid, g.laneGroups + c * 16);
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), valid, groups, scales, 4);
    }
}

// Bits 2 t and 2 t + 1 of every byte moved to bits 0 and 1, the rest cleared, in one affine transform
// over GF(2) per byte; matrix: bytes 7 and 6 of each quadword pick bits 2 t and 2 t + 1. In assembly, as
// this file is built without GFNI: only CPUs that report it run it.
inline __m512i codesAt(__m512i words, __m512i matrix)
{
    __m512i codes;
    __asm__("vgf2p8affineqb $0, %2, %1, %0" : "=v"(codes) : "v"(words), "v"(matrix));
    return codes;
}

// The sums of four vectors, in that order.
inline __m128 sumsOfFour(__m512 a, __m512 b, __m512 c, __m512 d)
{
    const __m512 ab = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xee));
    const __m512 cd = _mm512_add_ps(_mm512_shuffle_f32x4(c, d, 0x44), _mm512_shuffle_f32x4(c, d, 0xee));
    __m512 s = _mm512_add_ps(_mm512_shuffle_f32x4(ab, cd, 0x88), _mm512_shuffle_f32x4(ab, cd, 0xdd));
    s = _mm512_add_ps(s, _mm512_permute_ps(s, 0x4e));
    s = _mm512_add_ps(s, _mm512_permute_ps(s, 0xb1));
    return _mm512_castps512_ps128(_mm512_permutexvar_ps(_mm512_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12,
                                                            0, 4, 8, 12),
        s));
}

// Weight rows [first, first + count) asked for into the first-level cache: codes, scales and biases.
inline void prefetchRows(const uint32_t* codes, const float* scales, const float* biases, int64_t wordsPerRow,
    int64_t groupsPerRow, int64_t first, int64_t count)
{
    prefetchLines(codes + first * wordsPerRow, count * wordsPerRow * 4);
    prefetchLines(scales + first * groupsPerRow, count * groupsPerRow * 4);
    prefetchLines(biases + first * groupsPerRow, count * groupsPerRow * 4);
}

// R rows of sliced x against N consecutive 2-bit weight rows: per chunk, the codes at position t meet
// slice bytes at position t in one dot product per slice, each slice vector loaded once for the N rows;
// the three sums are joined exactly in integers, and the word's scale and d are applied once per lane.
// y[m * ldy + j] for x row m and weight row j.
template<int R, int N, Layout L, bool Gfni>
inline void sliceRowDot(const int8_t* slices, int64_t sliceStride, const float* wordScales, int64_t scaleStride,
    const float* xGroupSums, const uint32_t* codes, int64_t wordsPerRow, const float* scales, const float* biases,
    const Groups& groups, float* y, int64_t ldy, bool accumulate)
{
    const int64_t chunks = (wordsPerRow + 15) / 16;
    const int64_t tail = wordsPerRow % 16;
    const int64_t groupsPerRow = groups.groupsPerRow;
    const __mmask16 lastValid = tail ? __mmask16((1u << tail) - 1) : __mmask16(0xffff);
    const __m512i low = _mm512_set1_epi8(3);
    const __m512i matrix[4] = {low, _mm512_set1_epi64(0x0408000000000000ll), _mm512_set1_epi64(0x1020000000000000ll),
        _mm512_set1_epi64(0x4080000000000000ll)};
    __m512 total[R][N];
#pragma GCC unroll 4
    for (int m = 0; m < R; ++m)
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j)
            total[m][j] = _mm512_setzero_ps();
    int64_t group = 0, into = 0;
    for (int64_t c = 0; c < chunks; ++c) {
        const bool last = c + 1 == chunks;
        const __mmask16 valid = last ? lastValid : __mmask16(0xffff);
        __m512i words[N];
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j)
            words[j] = _mm512_maskz_loadu_epi32(valid, codes + j * wordsPerRow + c * 16);
        __m512i sum[R][N][3];
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            __m512i code[N];
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j)
                code[j] = t == 0 ? _mm512_and_si512(words[j], low)
                    : Gfni       ? codesAt(words[j], matrix[t])
                                 : _mm512_and_si512(_mm512_srli_epi32(words[j], 2 * t), low);
#pragma GCC unroll 4
            for (int m = 0; m < R; ++m)
#pragma GCC unroll 3
                for (int s = 0; s < 3; ++s) {
                    const __m512i xv = _mm512_loadu_si512(slices + m * sliceStride + c * kChunkBytes + t * 192 + s * 64);
#pragma GCC unroll 4
                    for (int j = 0; j < N; ++j)
                        sum[m][j][s] = t == 0 ? _mm512_dpbusd_epi32(_mm512_setzero_si512(), code[j], xv)
                                              : _mm512_dpbusd_epi32(sum[m][j][s], code[j], xv);
                }
        }
        __m512 scale[N];
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j)
            scale[j] = laneScales<L>(groups, scales + j * groupsPerRow, c, valid, last, group);
        if (L == Layout::spanning && ++into == groups.chunksPerGroup) {
            into = 0;
            ++group;
        }
#pragma GCC unroll 4
        for (int m = 0; m < R; ++m) {
            const __m512 d = _mm512_loadu_ps(wordScales + m * scaleStride + c * 16);
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                // |sum[0]| <= 16 * 3 * 126, so the joined sum fits 31 bits.
                const __m512i joined = _mm512_add_epi32(
                    _mm512_slli_epi32(_mm512_add_epi32(_mm512_slli_epi32(sum[m][j][0], 7), sum[m][j][1]), 7),
                    sum[m][j][2]);
                total[m][j] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(joined), _mm512_mul_ps(scale[j], d), total[m][j]);
            }
        }
    }
    // The groups' biases times x's group sums.
    for (int64_t g = 0; g < groupsPerRow; g += 16) {
        const int64_t left = groupsPerRow - g;
        const __mmask16 mask = left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1);
#pragma GCC unroll 4
        for (int m = 0; m < R; ++m) {
            const __m512 xsum = _mm512_maskz_loadu_ps(mask, xGroupSums + m * groupsPerRow + g);
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j)
                total[m][j] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(mask, biases + j * groupsPerRow + g), xsum,
                    total[m][j]);
        }
    }
#pragma GCC unroll 4
    for (int m = 0; m < R; ++m) {
        if constexpr (N == 4) {
            __m128 s = sumsOfFour(total[m][0], total[m][1], total[m][2], total[m][3]);
            if (accumulate)
                s = _mm_add_ps(s, _mm_loadu_ps(y + m * ldy));
            _mm_storeu_ps(y + m * ldy, s);
        } else {
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) {
                const float s = _mm512_reduce_add_ps(total[m][j]);
                y[m * ldy + j] = accumulate ? y[m * ldy + j] + s : s;
            }
        }
    }
}

// Weight rows in blocks of four, each block met by every group of x rows while its codes are in cache:
// one x row takes the four at once, two take them in pairs, more one by one (the integer sums of R x rows
// times N weight rows live in registers).
template<Layout L, bool Gfni>
void sliceRowDotsIn(const int8_t* slices, const float* wordScales, int64_t rows, const float* xGroupSums,
    const Groups& groups, const uint32_t* codes, int64_t wordsPerRow, const float* scales, const float* biases,
    int64_t n0, int64_t n1, int64_t next0, int64_t next1, bool primed, float* y, int64_t ldy, bool accumulate)
{
    const int64_t chunks = (wordsPerRow + 15) / 16;
    const int64_t sliceStride = chunks * kChunkBytes, scaleStride = chunks * 16;
    const int64_t groupsPerRow = groups.groupsPerRow;
    // The rows about 4 KB ahead are asked for while these are worked on: the kernel's work per cache line
    // leaves too few lines in flight to cover memory's latency, and without this one thread read its
    // weights from DRAM at about a fifth of its rate in cache. Past n1 they are the rows of the caller's
    // next range, so that its start does not wait for memory either.
    const int64_t rowBytes = wordsPerRow * 4 + groupsPerRow * 8;
    const int64_t distance = (4096 / rowBytes + 3) / 4 * 4 + 4;
    const int64_t length = n1 - n0, nextLength = next1 > next0 ? next1 - next0 : 0;
    // The first rows too, which the hardware has not seen coming.
    if (!primed)
        prefetchRows(codes, scales, biases, wordsPerRow, groupsPerRow, n0, length < distance ? length : distance);
    for (int64_t n = n0; n < n1;) {
        const int64_t block = n + 4 <= n1 ? 4 : 1;
        if (const int64_t ahead = n - n0 + distance; ahead < length)
            prefetchRows(codes, scales, biases, wordsPerRow, groupsPerRow, n0 + ahead,
                length - ahead < block ? length - ahead : block);
        else if (ahead - length < nextLength)
            prefetchRows(codes, scales, biases, wordsPerRow, groupsPerRow, next0 + ahead - length,
                nextLength - (ahead - length) < block ? nextLength - (ahead - length) : block);
        const auto dot = [&]<int R, int N>(int64_t m0, int64_t j) {
            sliceRowDot<R, N, L, Gfni>(slices + m0 * sliceStride, sliceStride, wordScales + m0 * scaleStride,
                scaleStride, xGroupSums + m0 * groupsPerRow, codes + (n + j) * wordsPerRow, wordsPerRow,
                scales + (n + j) * groupsPerRow, biases + (n + j) * groupsPerRow, groups, y + m0 * ldy + (n + j - n0),
                ldy, accumulate);
        };
        const auto rowsOf = [&]<int R>(int64_t m0) {
            if constexpr (R <= 2) {
                if (block == 4) {
                    if constexpr (R == 2) {
                        dot.template operator()<2, 2>(m0, 0);
                        dot.template operator()<2, 2>(m0, 2);
                    } else {
                        dot.template operator()<1, 4>(m0, 0);
                    }
                    return;
                }
            }
            for (int64_t j = 0; j < block; ++j)
                dot.template operator()<R, 1>(m0, j);
        };
        int64_t m0 = 0;
        for (; m0 + 4 <= rows; m0 += 4)
            rowsOf.template operator()<4>(m0);
        switch (rows - m0) {
        case 1:
            rowsOf.template operator()<1>(m0);
            break;
        case 2:
            rowsOf.template operator()<2>(m0);
            break;
        case 3:
            rowsOf.template operator()<3>(m0);
            break;
        default:
            break;
        }
        n += block;
    }
}

template<bool Gfni>
void sliceRowDots(const int8_t* slices, const float* wordScales, int64_t rows, const float* xGroupSums,
    const int* laneGroups, const uint32_t* codes, int64_t wordsPerRow, const float* scales, const float* biases,
    int64_t groupsPerRow, int64_t groupSize, int64_t n0, int64_t n1, int64_t next0, int64_t next1, bool primed,
    float* y, int64_t ldy, bool accumulate)
{
    Groups groups {};
    groups.wordsPerGroup = groupSize / 16;
    groups.groupsPerRow = groupsPerRow;
    groups.laneGroups = laneGroups;
    if (groups.wordsPerGroup % 16 == 0) {
        groups.chunksPerGroup = groups.wordsPerGroup / 16;
        return sliceRowDotsIn<Layout::spanning, Gfni>(slices, wordScales, rows, xGroupSums, groups, codes, wordsPerRow,
            scales, biases, n0, n1, next0, next1, primed, y, ldy, accumulate);
    }
    if (16 % groups.wordsPerGroup == 0) {
        const int64_t perChunk = 16 / groups.wordsPerGroup;
        const int64_t chunks = (wordsPerRow + 15) / 16, lastGroups = groupsPerRow - (chunks - 1) * perChunk;
        groups.groupsPerChunk = perChunk;
        groups.chunkGroups = __mmask16((1u << perChunk) - 1);
        groups.lastGroups = __mmask16((1u << lastGroups) - 1);
        alignas(64) int spread[16];
        for (int l = 0; l < 16; ++l)
            spread[l] = int(l / groups.wordsPerGroup);
        groups.spread = _mm512_load_si512(spread);
        return sliceRowDotsIn<Layout::dividing, Gfni>(slices, wordScales, rows, xGroupSums, groups, codes, wordsPerRow,
            scales, biases, n0, n1, next0, next1, primed, y, ldy, accumulate);
    }
    sliceRowDotsIn<Layout::irregular, Gfni>(slices, wordScales, rows, xGroupSums, groups, codes, wordsPerRow, scales,
        biases, n0, n1, next0, next1, primed, y, ldy, accumulate);
}

// The many-row form. Slices in steps of 254, not 128: three slices then carry 2^-23 of a block's largest
// magnitude. The first slice's sums are scaled apart from the others', whose joined sum s1 * 254 + s2
// fits 31 bits for blocks of up to 256 elements.
constexpr int kRadix = 254;
constexpr int kPanelRows = kSliceRows;
constexpr int kWordBytes = 4 * 3 * kPanelRows * 4; // [code position t][slice s][row i][4 bytes]

// Up to kSliceRows rows of x into one panel: element 16 w + 4 j + t of row i, slice s, at byte
// w * kWordBytes + (t * 3 + s) * 4 kSliceRows + 4 i + j, beside the byte of the code it meets.
bool slicePanel(const float* x, int64_t rows, int64_t k, int64_t block, int64_t groupSize, int8_t* slices,
    float* blockScales, float* groupSums)
{
    const int64_t words = k / 16, wordsPerBlock = block / 16, blocksPerGroup = groupSize / block;
    const __m128i byPosition = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __builtin_memset(slices, 0, std::size_t(words * kWordBytes));
    for (int64_t b = 0; b < words / wordsPerBlock; ++b) {
        const int64_t g = b / blocksPerGroup;
        for (int i = 0; i < kPanelRows; ++i) {
            if (b % blocksPerGroup == 0)
                groupSums[g * kPanelRows + i] = 0.0f;
            if (i >= rows) {
                blockScales[b * kPanelRows + i] = 0.0f;
                continue;
            }
            const float* in = x + i * k + b * block;
            __m512 largest = _mm512_setzero_ps(), sum = _mm512_setzero_ps();
            for (int64_t w = 0; w < wordsPerBlock; ++w) {
                const __m512 v = _mm512_loadu_ps(in + w * 16);
                largest = _mm512_max_ps(largest, _mm512_abs_ps(v));
                sum = _mm512_add_ps(sum, v);
            }
            groupSums[g * kPanelRows + i] += _mm512_reduce_add_ps(sum);
            // NaN does not survive max; the sum shows it.
            const float m = _mm512_reduce_max_ps(largest);
            if (!(m <= __FLT_MAX__) || !(__builtin_fabsf(groupSums[g * kPanelRows + i]) <= __FLT_MAX__))
                return false;
            if (m != 0.0f && m < 1e-20f)
                return false;
            const float d = m / 127.0f;
            blockScales[b * kPanelRows + i] = d / float(kRadix * kRadix);
            if (m == 0.0f)
                continue;
            const __m512 radix = _mm512_set1_ps(float(kRadix));
            for (int64_t w = 0; w < wordsPerBlock; ++w) {
                const __m512 scaled = _mm512_div_ps(_mm512_loadu_ps(in + w * 16), _mm512_set1_ps(d));
                constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
                const __m512 a = _mm512_roundscale_ps(scaled, nearest);
                const __m512 rest = _mm512_mul_ps(_mm512_sub_ps(scaled, a), radix);
                const __m512 r1 = _mm512_roundscale_ps(rest, nearest);
                const __m512 r2 = _mm512_roundscale_ps(_mm512_mul_ps(_mm512_sub_ps(rest, r1), radix), nearest);
                const __m512 parts[3] = {a, r1, r2};
                int8_t* out = slices + (b * wordsPerBlock + w) * kWordBytes + 4 * i;
                for (int s = 0; s < 3; ++s) {
                    alignas(16) int8_t bytes[16];
                    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                        _mm_shuffle_epi8(_mm512_maskz_cvtepi32_epi8(0xffff, _mm512_cvtps_epi32(parts[s])), byPosition));
                    for (int t = 0; t < 4; ++t)
                        __builtin_memcpy(out + (t * 3 + s) * kPanelRows * 4, bytes + 4 * t, 4);
                }
            }
        }
    }
    return true;
}

void slicedTile(const int8_t* slices, const float* blockScales, const float* groupSums, int64_t k, int64_t block,
    int64_t groupSize, const uint32_t* words, const float* scales, const float* biases, float* y, int64_t ldy,
    int64_t rows, int64_t cols)
{
    constexpr int V = kSliceColumns / 16;
    const int64_t wordsPerBlock = block / 16, blocks = k / block, blocksPerGroup = groupSize / block;
    const __m512i radix = _mm512_set1_epi32(kRadix);
    // The float totals live in memory: the 24 integer sums take the registers.
    alignas(64) float total[kPanelRows * kSliceColumns] = {};
    for (int64_t b = 0; b < blocks; ++b) {
        __m512i acc[kPanelRows][V][3];
#pragma GCC unroll 4
        for (int i = 0; i < kPanelRows; ++i)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
#pragma GCC unroll 3
                for (int s = 0; s < 3; ++s)
                    acc[i][v][s] = _mm512_setzero_si512();
        for (int64_t w = b * wordsPerBlock; w < (b + 1) * wordsPerBlock; ++w) {
            const uint32_t* code = words + w * 4 * kSliceColumns;
            const int8_t* xs = slices + w * kWordBytes;
#pragma GCC unroll 4
            for (int t = 0; t < 4; ++t) {
                __m512i c[V];
#pragma GCC unroll 4
                for (int v = 0; v < V; ++v)
                    c[v] = _mm512_loadu_si512(code + t * kSliceColumns + 16 * v);
#pragma GCC unroll 3
                for (int s = 0; s < 3; ++s)
#pragma GCC unroll 4
                    for (int i = 0; i < kPanelRows; ++i) {
                        int32_t four;
                        __builtin_memcpy(&four, xs + (t * 3 + s) * kPanelRows * 4 + 4 * i, 4);
                        const __m512i x4 = _mm512_set1_epi32(four);
#pragma GCC unroll 4
                        for (int v = 0; v < V; ++v)
                            acc[i][v][s] = _mm512_dpbusd_epi32(acc[i][v][s], c[v], x4);
                    }
            }
        }
        const int64_t g = b / blocksPerGroup;
        const bool groupEnds = (b + 1) % blocksPerGroup == 0;
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m512 scale = _mm512_loadu_ps(scales + g * kSliceColumns + 16 * v);
            const __m512 scaleHigh = _mm512_mul_ps(scale, _mm512_set1_ps(float(kRadix * kRadix)));
            const __m512 bias = groupEnds ? _mm512_loadu_ps(biases + g * kSliceColumns + 16 * v) : _mm512_setzero_ps();
#pragma GCC unroll 4
            for (int i = 0; i < kPanelRows; ++i) {
                const __m512i joined = _mm512_add_epi32(_mm512_mullo_epi32(acc[i][v][1], radix), acc[i][v][2]);
                const __m512 d = _mm512_set1_ps(blockScales[b * kPanelRows + i]);
                float* t = total + i * kSliceColumns + 16 * v;
                __m512 sum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(joined), _mm512_mul_ps(scale, d), _mm512_load_ps(t));
                sum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[i][v][0]), _mm512_mul_ps(scaleHigh, d), sum);
                if (groupEnds)
                    sum = _mm512_fmadd_ps(bias, _mm512_set1_ps(groupSums[g * kPanelRows + i]), sum);
                _mm512_store_ps(t, sum);
            }
        }
        __asm__ volatile("" : : "r"(total) : "memory");
    }
    for (int64_t i = 0; i < rows; ++i)
        for (int v = 0; v < V && 16 * v < cols; ++v) {
            const int64_t left = cols - 16 * v;
            const __mmask16 mask = left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1);
            _mm512_mask_storeu_ps(y + i * ldy + 16 * v, mask, _mm512_load_ps(total + i * kSliceColumns + 16 * v));
        }
}

} // namespace

void addKernels(Kernels& k)
{
    k.isa = Isa::avx512vnni;
    k.name = "avx512vnni";
    k.sliceInput = sliceInput;
    // Where the CPU has GFNI, a code position is taken out of its words in one instruction, not a shift
    // and a mask: the kernel is that much less bound by its vector instructions.
    k.sliceRowDots = __builtin_cpu_supports("gfni") ? sliceRowDots<true> : sliceRowDots<false>;
    k.slicePanel = slicePanel;
    k.slicedTile = slicedTile;
}

} // namespace arraykit::detail::avx512vnni
