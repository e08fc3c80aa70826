#include "packages/ArrayKit/CachedAttentionBlock.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace arraykit::detail::avx2 {

namespace {

// {sum a, sum b, sum c, sum e} of eight lanes each.
inline __m128 sum4(__m256 a, __m256 b, __m256 c, __m256 e)
{
    const __m256 ab = _mm256_hadd_ps(a, b), ce = _mm256_hadd_ps(c, e);
    const __m256 all = _mm256_hadd_ps(ab, ce); // a b c e of each lane half
    return _mm_add_ps(_mm256_castps256_ps128(all), _mm256_extractf128_ps(all, 1));
}

inline __m256 load8(const float* p)
{
    return _mm256_loadu_ps(p);
}
inline __m256 load8(const std::uint16_t* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

} // namespace

template<class T>
AttentionPart attendRun(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out)
{
    // Four keys at a time: four independent chains of multiply-adds.
    const __m128 scale4 = _mm_set1_ps(scale);
    int s = 0;
    for (; s + 4 <= count; s += 4) {
        const T* k0 = keys + std::int64_t(s) * d;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (std::int64_t j = 0; j < d; j += 8) {
            const __m256 x = _mm256_loadu_ps(q + j);
            a0 = _mm256_fmadd_ps(x, load8(k0 + j), a0);
            a1 = _mm256_fmadd_ps(x, load8(k0 + d + j), a1);
            a2 = _mm256_fmadd_ps(x, load8(k0 + 2 * d + j), a2);
            a3 = _mm256_fmadd_ps(x, load8(k0 + 3 * d + j), a3);
        }
        _mm_storeu_ps(scores + s, _mm_mul_ps(sum4(a0, a1, a2, a3), scale4));
    }
    for (; s < count; ++s) {
        const T* k = keys + std::int64_t(s) * d;
        __m256 a = _mm256_setzero_ps();
        for (std::int64_t j = 0; j < d; j += 8)
            a = _mm256_fmadd_ps(_mm256_loadu_ps(q + j), load8(k + j), a);
        const __m256 z = _mm256_setzero_ps();
        scores[s] = _mm_cvtss_f32(sum4(a, z, z, z)) * scale;
    }
    __m256 top8 = _mm256_set1_ps(-INFINITY);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        top8 = _mm256_max_ps(top8, _mm256_loadu_ps(scores + i));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, top8);
    float top = -INFINITY;
    for (float v : lanes)
        top = std::max(top, v);
    for (; i < count; ++i)
        top = std::max(top, scores[i]);
    const float total = expShifted(scores, count, top);
    // The weighted sum of values in registers, 64 dimensions at a time.
    for (std::int64_t c = 0; c < d; c += 64) {
        const int width = int(std::min<std::int64_t>(64, d - c)) / 8;
        __m256 acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        const T* v = values + c;
        if (width == 8) {
            for (int r = 0; r < count; ++r, v += d) {
                const __m256 p = _mm256_broadcast_ss(scores + r);
                for (int l = 0; l < 8; ++l)
                    acc[l] = _mm256_fmadd_ps(p, load8(v + 8 * l), acc[l]);
            }
        } else {
            for (int r = 0; r < count; ++r, v += d) {
                const __m256 p = _mm256_broadcast_ss(scores + r);
                for (int l = 0; l < width; ++l)
                    acc[l] = _mm256_fmadd_ps(p, load8(v + 8 * l), acc[l]);
            }
        }
        for (int l = 0; l < width; ++l)
            _mm256_storeu_ps(out + c + 8 * l, acc[l]);
    }
    return {top, total};
}

template AttentionPart attendRun(const float*, const float*, const float*, std::int64_t, int, float, float*, float*);
template AttentionPart attendRun(
    const float*, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float, float*, float*);

} // namespace arraykit::detail::avx2
