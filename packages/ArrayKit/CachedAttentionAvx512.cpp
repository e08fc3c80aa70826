// Built with AVX-512 (F, DQ); used only when the CPU reports it.
#include "packages/ArrayKit/CachedAttentionBlock.h"
#include "packages/ArrayKit/detail/Prefetch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace arraykit::detail::avx512 {

namespace {

// Lane i: the sum of the sixteen lanes of a[i].
inline __m512 sums16(const __m512 a[16])
{
    // Pairs, then fours: lane 4q + j of u[b] sums quarter q of a[4b + j]; then the quarters.
    __m512 t[8], u[4];
    for (int p = 0; p < 8; ++p)
        t[p] = _mm512_add_ps(_mm512_unpacklo_ps(a[2 * p], a[2 * p + 1]), _mm512_unpackhi_ps(a[2 * p], a[2 * p + 1]));
    for (int b = 0; b < 4; ++b) {
        const __m512d x = _mm512_castps_pd(t[2 * b]), y = _mm512_castps_pd(t[2 * b + 1]);
        u[b] = _mm512_add_ps(_mm512_castpd_ps(_mm512_unpacklo_pd(x, y)), _mm512_castpd_ps(_mm512_unpackhi_pd(x, y)));
    }
    const __m512 w01 = _mm512_add_ps(_mm512_shuffle_f32x4(u[0], u[1], 0x88), _mm512_shuffle_f32x4(u[0], u[1], 0xDD));
    const __m512 w23 = _mm512_add_ps(_mm512_shuffle_f32x4(u[2], u[3], 0x88), _mm512_shuffle_f32x4(u[2], u[3], 0xDD));
    return _mm512_add_ps(_mm512_shuffle_f32x4(w01, w23, 0x88), _mm512_shuffle_f32x4(w01, w23, 0xDD));
}

inline __m512 load16(const float* p)
{
    return _mm512_loadu_ps(p);
}
inline __m512 load16(const std::uint16_t* p)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// expNonPositive (FastExp.h) on sixteen lanes. Zero-masked forms throughout: GCC 12 warns of an undefined
// operand in the plain ones.
constexpr __mmask16 all16 = 0xffff;

inline __m512 exp16(__m512 y)
{
    y = _mm512_maskz_max_ps(all16, y, _mm512_set1_ps(-87.0f));
    const __m512 k = _mm512_sub_ps(
        _mm512_fmadd_ps(y, _mm512_set1_ps(1.44269504f), _mm512_set1_ps(12582912.0f)), _mm512_set1_ps(12582912.0f));
    const __m512 r
        = _mm512_fnmadd_ps(k, _mm512_set1_ps(1.42860677e-6f), _mm512_fnmadd_ps(k, _mm512_set1_ps(0.693145752f), y));
    __m512 p = _mm512_set1_ps(1.38878802e-3f);
    for (const float c : {8.33336077e-3f, 4.16666418e-2f, 1.66666672e-1f, 0.5f, 1.0f, 1.0f})
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(c));
    const __m512i e = _mm512_maskz_max_epi32(
        all16, _mm512_add_epi32(_mm512_maskz_cvtps_epi32(all16, k), _mm512_set1_epi32(127)), _mm512_setzero_si512());
    return _mm512_mul_ps(p, _mm512_castsi512_ps(_mm512_maskz_slli_epi32(all16, e, 23)));
}

// A run's scores to e^(s - top), returning {top, their sum}: sixteen at a time, since a scalar maximum
// waits on each comparison and a scalar sum on each addition.
inline AttentionPart softmaxParts(float* s, int count)
{
    alignas(64) float lanes[16];
    __m512 top16 = _mm512_set1_ps(-INFINITY);
    int i = 0;
    for (; i + 16 <= count; i += 16)
        top16 = _mm512_maskz_max_ps(all16, top16, _mm512_loadu_ps(s + i));
    const __mmask16 rest = __mmask16((1u << (count - i)) - 1);
    top16 = _mm512_mask_max_ps(top16, rest, top16, _mm512_maskz_loadu_ps(rest, s + i));
    _mm512_store_ps(lanes, top16);
    const float top = *std::max_element(lanes, lanes + 16);
    const __m512 shift = _mm512_set1_ps(top);
    __m512 total = _mm512_setzero_ps();
    for (i = 0; i + 16 <= count; i += 16) {
        const __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(s + i), shift));
        _mm512_storeu_ps(s + i, e);
        total = _mm512_add_ps(total, e);
    }
    const __m512 e = _mm512_maskz_mov_ps(rest, exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(rest, s + i), shift)));
    _mm512_mask_storeu_ps(s + i, rest, e);
    _mm512_store_ps(lanes, _mm512_add_ps(total, e));
    float sum = 0;
    for (const float v : lanes)
        sum += v;
    return {top, sum};
}

// H heads' (queries q + h * d) scores against the run, scores[h * count + s]: each key is loaded once for
// all of them. Sixteen dot products at a time, 16 / H keys for each head.
template<int H, class T>
void headScores(const float* q, const T* keys, std::int64_t d, int count, float scale, float* scores)
{
    constexpr int K = 16 / H;
    const __m512 scale16 = _mm512_set1_ps(scale);
    alignas(64) float lanes[16];
    for (int s0 = 0; s0 < count; s0 += K) {
        __m512 a[16];
        for (auto& v : a)
            v = _mm512_setzero_ps();
        // Past the run's end the last key again; its scores are dropped.
        const T* k[K];
        for (int kk = 0; kk < K; ++kk)
            k[kk] = keys + std::int64_t(std::min(s0 + kk, count - 1)) * d;
        prefetchAhead(keys + std::int64_t(s0) * d, K * d * std::int64_t(sizeof(T)));
        for (std::int64_t j = 0; j < d; j += 16) {
            __m512 kv[K];
            for (int kk = 0; kk < K; ++kk)
                kv[kk] = load16(k[kk] + j);
            for (int h = 0; h < H; ++h) {
                const __m512 x = _mm512_loadu_ps(q + h * d + j);
                for (int kk = 0; kk < K; ++kk)
                    a[h * K + kk] = _mm512_fmadd_ps(x, kv[kk], a[h * K + kk]);
            }
        }
        _mm512_store_ps(lanes, _mm512_mul_ps(sums16(a), scale16));
        const int keysHere = std::min(K, count - s0);
        for (int h = 0; h < H; ++h)
            for (int kk = 0; kk < keysHere; ++kk)
                scores[h * count + s0 + kk] = lanes[h * K + kk];
    }
}

// Eight heads' scores against keys laid out by transposeKeys: per dimension, one broadcast of each head's
// query value meets 32 positions in two vectors, so the scores come out as vectors and no sum across lanes
// is left to do. The sums across lanes, with a scalar store of every score, took about as long as the
// dot products themselves.
inline void eightScoresTransposed(
    const float* q, const float* tiles, std::int64_t d, int count, float scale, float* scores)
{
    const __m512 scale16 = _mm512_set1_ps(scale);
    for (int s0 = 0; s0 < count; s0 += 32) {
        const float* t = tiles + std::int64_t(s0 / 32) * d * 32;
        __m512 a[8][2];
        for (auto& pair : a)
            pair[0] = pair[1] = _mm512_setzero_ps();
        for (std::int64_t j = 0; j < d; ++j) {
            const __m512 k0 = _mm512_loadu_ps(t + j * 32), k1 = _mm512_loadu_ps(t + j * 32 + 16);
            for (int h = 0; h < 8; ++h) {
                const __m512 x = _mm512_set1_ps(q[h * d + j]);
                a[h][0] = _mm512_fmadd_ps(x, k0, a[h][0]);
                a[h][1] = _mm512_fmadd_ps(x, k1, a[h][1]);
            }
        }
        const int n = std::min(32, count - s0);
        const __mmask16 first = __mmask16((1u << std::min(n, 16)) - 1),
                        second = __mmask16((1u << std::max(n - 16, 0)) - 1);
        for (int h = 0; h < 8; ++h) {
            _mm512_mask_storeu_ps(scores + h * count + s0, first, _mm512_mul_ps(a[h][0], scale16));
            _mm512_mask_storeu_ps(scores + h * count + s0 + 16, second, _mm512_mul_ps(a[h][1], scale16));
        }
    }
}

// The H heads' scores to weights (their parts), and their weighted sums of the run's values.
template<int H, class T>
void weighValues(const T* values, std::int64_t d, int count, float* scores, float* out, AttentionPart* parts)
{
    for (int h = 0; h < H; ++h)
        parts[h] = softmaxParts(scores + h * count, count);
    // The weighted sums of values, 64 dimensions of every head at a time (32 for eight heads, whose sums
    // would not fit the registers), in registers.
    constexpr int V = H >= 8 ? 2 : 4;
    for (std::int64_t c = 0; c < d; c += 16 * V) {
        __m512 acc[H][V];
        for (auto& row : acc)
            for (auto& v : row)
                v = _mm512_setzero_ps();
        const T* v = values + c;
        for (int r = 0; r < count; ++r, v += d) {
            if (c == 0) // whole rows: the later passes over the run's other dimensions find them cached
                prefetchAhead(v, d * std::int64_t(sizeof(T)));
            __m512 vv[V];
            for (int t = 0; t < V; ++t)
                vv[t] = load16(v + 16 * t);
            for (int h = 0; h < H; ++h) {
                const __m512 p = _mm512_set1_ps(scores[h * count + r]);
                for (int t = 0; t < V; ++t)
                    acc[h][t] = _mm512_fmadd_ps(p, vv[t], acc[h][t]);
            }
        }
        for (int h = 0; h < H; ++h)
            for (int t = 0; t < V; ++t)
                _mm512_storeu_ps(out + h * d + c + 16 * t, acc[h][t]);
    }
}

// H heads (queries q + h * d) against the run: each key and value is loaded once for all of them.
template<int H, class T>
void heads(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale, float* scores,
    float* out, AttentionPart* parts)
{
    headScores<H>(q, keys, d, count, scale, scores);
    weighValues<H>(values, d, count, scores, out, parts);
}

} // namespace

template<class T>
void attendGroupRun(const float* q, int group, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts)
{
    const int step = group % 8 == 0 ? 8 : group % 4 == 0 ? 4 : group % 2 == 0 ? 2 : 1;
    for (int g = 0; g < group; g += step) {
        const float* qg = q + g * d;
        float* s = scores + g * count;
        float* o = out + g * d;
        if (step == 8)
            heads<8>(qg, keys, values, d, count, scale, s, o, parts + g);
        else if (step == 4)
            heads<4>(qg, keys, values, d, count, scale, s, o, parts + g);
        else if (step == 2)
            heads<2>(qg, keys, values, d, count, scale, s, o, parts + g);
        else
            heads<1>(qg, keys, values, d, count, scale, s, o, parts + g);
    }
}

template<class T> void transposeKeys(const T* keys, std::int64_t d, int count, float* tiles)
{
    alignas(64) float row[1024];
    const int padded = (count + 31) / 32 * 32;
    for (int p = 0; p < padded; ++p) {
        if (p < count)
            for (std::int64_t j = 0; j < d; j += 16)
                _mm512_store_ps(row + j, load16(keys + std::int64_t(p) * d + j));
        else
            std::fill_n(row, d, 0.0f);
        float* column = tiles + std::int64_t(p / 32) * d * 32 + p % 32;
        for (std::int64_t j = 0; j < d; ++j)
            column[j * 32] = row[j];
    }
}

template<class T>
void attendEightRun(const float* q, const float* tiles, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts)
{
    eightScoresTransposed(q, tiles, d, count, scale, scores);
    weighValues<8>(values, d, count, scores, out, parts);
}

template void attendGroupRun(
    const float*, int, const float*, const float*, std::int64_t, int, float, float*, float*, AttentionPart*);
template void transposeKeys(const std::uint16_t*, std::int64_t, int, float*);
template void attendEightRun(
    const float*, const float*, const std::uint16_t*, std::int64_t, int, float, float*, float*, AttentionPart*);
template void attendGroupRun(const float*, int, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float,
    float*, float*, AttentionPart*);

} // namespace arraykit::detail::avx512
