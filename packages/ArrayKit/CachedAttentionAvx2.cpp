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

// expShifted eight scores at a time (the same polynomial as expNonPositive), with their largest first: in
// scalar code the exponentials took a third of a group's run.
AttentionPart softmaxRow(float* scores, int count)
{
    __m256 top8 = _mm256_set1_ps(-INFINITY);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        top8 = _mm256_max_ps(top8, _mm256_loadu_ps(scores + i));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, top8);
    float top = -INFINITY;
    for (const float v : lanes)
        top = std::max(top, v);
    for (; i < count; ++i)
        top = std::max(top, scores[i]);
    const __m256 shift = _mm256_set1_ps(top), floor = _mm256_set1_ps(-87.0f), log2e = _mm256_set1_ps(1.44269504f),
                 round = _mm256_set1_ps(12582912.0f), ln2hi = _mm256_set1_ps(0.693145752f),
                 ln2lo = _mm256_set1_ps(1.42860677e-6f), one = _mm256_set1_ps(1.0f);
    const __m256 c[] = {_mm256_set1_ps(1.38878802e-3f), _mm256_set1_ps(8.33336077e-3f), _mm256_set1_ps(4.16666418e-2f),
        _mm256_set1_ps(1.66666672e-1f), _mm256_set1_ps(0.5f), one};
    __m256 sum8 = _mm256_setzero_ps();
    i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 y = _mm256_max_ps(_mm256_sub_ps(_mm256_loadu_ps(scores + i), shift), floor);
        const __m256 k = _mm256_sub_ps(_mm256_fmadd_ps(y, log2e, round), round);
        const __m256 r = _mm256_fnmadd_ps(k, ln2lo, _mm256_fnmadd_ps(k, ln2hi, y));
        __m256 p = c[0];
        for (int j = 1; j < 6; ++j)
            p = _mm256_fmadd_ps(p, r, c[j]);
        p = _mm256_fmadd_ps(p, r, one);
        const __m256i e = _mm256_max_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)),
            _mm256_setzero_si256());
        const __m256 v = _mm256_mul_ps(p, _mm256_castsi256_ps(_mm256_slli_epi32(e, 23)));
        _mm256_storeu_ps(scores + i, v);
        sum8 = _mm256_add_ps(sum8, v);
    }
    const __m256 z = _mm256_setzero_ps();
    float total = _mm_cvtss_f32(sum4(sum8, z, z, z));
    for (; i < count; ++i)
        total += (scores[i] = expNonPositive(scores[i] - top));
    return {top, total};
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
    const AttentionPart part = softmaxRow(scores, count);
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
    return part;
}

namespace {

// G query heads (at most four) against the run: each position's key and value converted once for all of
// them, as converting float16 for each head cost as much as its multiply-adds.
template<int G, class T>
void groupRun(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale, float* scores,
    float* out, AttentionPart* parts)
{
    const __m128 scale4 = _mm_set1_ps(scale);
    int s = 0;
    // Two positions a step: 2G sums, two keys in registers, the queries read from the cache.
    for (; s + 2 <= count; s += 2) {
        const T* k0 = keys + std::int64_t(s) * d;
        __m256 acc[2 * G];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        for (std::int64_t j = 0; j < d; j += 8) {
            const __m256 x0 = load8(k0 + j), x1 = load8(k0 + d + j);
            for (int g = 0; g < G; ++g) {
                const __m256 qg = _mm256_loadu_ps(q + g * d + j);
                acc[2 * g] = _mm256_fmadd_ps(qg, x0, acc[2 * g]);
                acc[2 * g + 1] = _mm256_fmadd_ps(qg, x1, acc[2 * g + 1]);
            }
        }
        for (int g = 0; g < G; g += 2) {
            // Heads g and g + 1 (or g alone) at positions s and s + 1.
            const __m256 z = _mm256_setzero_ps();
            alignas(16) float four[4];
            _mm_store_ps(four,
                _mm_mul_ps(sum4(acc[2 * g], acc[2 * g + 1], g + 1 < G ? acc[2 * g + 2] : z, g + 1 < G ? acc[2 * g + 3] : z),
                    scale4));
            scores[g * count + s] = four[0];
            scores[g * count + s + 1] = four[1];
            if (g + 1 < G) {
                scores[(g + 1) * count + s] = four[2];
                scores[(g + 1) * count + s + 1] = four[3];
            }
        }
    }
    for (; s < count; ++s) {
        const T* k = keys + std::int64_t(s) * d;
        for (int g = 0; g < G; ++g) {
            __m256 a = _mm256_setzero_ps();
            for (std::int64_t j = 0; j < d; j += 8)
                a = _mm256_fmadd_ps(_mm256_loadu_ps(q + g * d + j), load8(k + j), a);
            const __m256 z = _mm256_setzero_ps();
            scores[g * count + s] = _mm_cvtss_f32(sum4(a, z, z, z)) * scale;
        }
    }
    for (int g = 0; g < G; ++g)
        parts[g] = softmaxRow(scores + g * count, count);
    // The weighted sums 16 dimensions at a time: 2G sums, two values and a weight in registers.
    for (std::int64_t c = 0; c < d; c += 16) {
        __m256 acc[2 * G];
        for (auto& a : acc)
            a = _mm256_setzero_ps();
        const T* v = values + c;
        for (int r = 0; r < count; ++r, v += d) {
            const __m256 v0 = load8(v), v1 = load8(v + 8);
            for (int g = 0; g < G; ++g) {
                const __m256 p = _mm256_broadcast_ss(scores + g * count + r);
                acc[2 * g] = _mm256_fmadd_ps(p, v0, acc[2 * g]);
                acc[2 * g + 1] = _mm256_fmadd_ps(p, v1, acc[2 * g + 1]);
            }
        }
        for (int g = 0; g < G; ++g) {
            _mm256_storeu_ps(out + g * d + c, acc[2 * g]);
            _mm256_storeu_ps(out + g * d + c + 8, acc[2 * g + 1]);
        }
    }
}

} // namespace

template<class T>
void attendGroupRun(const float* q, int group, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts)
{
    for (int g = 0; g < group; g += 4) {
        const auto at = [&](auto kernel) {
            kernel(q + g * d, keys, values, d, count, scale, scores + g * count, out + g * d, parts + g);
        };
        switch (std::min(4, group - g)) {
        case 1:
            at(groupRun<1, T>);
            break;
        case 2:
            at(groupRun<2, T>);
            break;
        case 3:
            at(groupRun<3, T>);
            break;
        default:
            at(groupRun<4, T>);
            break;
        }
    }
}

template void attendGroupRun(
    const float*, int, const float*, const float*, std::int64_t, int, float, float*, float*, AttentionPart*);
template void attendGroupRun(const float*, int, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float,
    float*, float*, AttentionPart*);

template AttentionPart attendRun(const float*, const float*, const float*, std::int64_t, int, float, float*, float*);
template AttentionPart attendRun(
    const float*, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float, float*, float*);

} // namespace arraykit::detail::avx2
