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

// H heads (queries q + h * d) against the run: each key and value is loaded once for all of them. Sixteen
// dot products at a time, 16 / H keys for each head.
template<int H, class T>
void heads(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale, float* scores,
    float* out, AttentionPart* parts)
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
    for (int h = 0; h < H; ++h) {
        float* s = scores + h * count;
        float top = -INFINITY;
        for (int i = 0; i < count; ++i)
            top = std::max(top, s[i]);
        parts[h] = {top, expShifted(s, count, top)};
    }
    // The weighted sums of values, 64 dimensions of every head at a time, in registers.
    for (std::int64_t c = 0; c < d; c += 64) {
        __m512 acc[H][4];
        for (auto& row : acc)
            for (auto& v : row)
                v = _mm512_setzero_ps();
        const T* v = values + c;
        for (int r = 0; r < count; ++r, v += d) {
            if (c == 0) // whole rows: the later passes over the run's other dimensions find them cached
                prefetchAhead(v, d * std::int64_t(sizeof(T)));
            const __m512 v0 = load16(v), v1 = load16(v + 16), v2 = load16(v + 32), v3 = load16(v + 48);
            for (int h = 0; h < H; ++h) {
                const __m512 p = _mm512_set1_ps(scores[h * count + r]);
                acc[h][0] = _mm512_fmadd_ps(p, v0, acc[h][0]);
                acc[h][1] = _mm512_fmadd_ps(p, v1, acc[h][1]);
                acc[h][2] = _mm512_fmadd_ps(p, v2, acc[h][2]);
                acc[h][3] = _mm512_fmadd_ps(p, v3, acc[h][3]);
            }
        }
        for (int h = 0; h < H; ++h)
            for (int t = 0; t < 4; ++t)
                _mm512_storeu_ps(out + h * d + c + 16 * t, acc[h][t]);
    }
}

} // namespace

template<class T>
void attendGroupRun(const float* q, int group, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts)
{
    const int step = group % 4 == 0 ? 4 : group % 2 == 0 ? 2 : 1;
    for (int g = 0; g < group; g += step) {
        const float* qg = q + g * d;
        float* s = scores + g * count;
        float* o = out + g * d;
        if (step == 4)
            heads<4>(qg, keys, values, d, count, scale, s, o, parts + g);
        else if (step == 2)
            heads<2>(qg, keys, values, d, count, scale, s, o, parts + g);
        else
            heads<1>(qg, keys, values, d, count, scale, s, o, parts + g);
    }
}

template void attendGroupRun(
    const float*, int, const float*, const float*, std::int64_t, int, float, float*, float*, AttentionPart*);
template void attendGroupRun(const float*, int, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float,
    float*, float*, AttentionPart*);

} // namespace arraykit::detail::avx512
