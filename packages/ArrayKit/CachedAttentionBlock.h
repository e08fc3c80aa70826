#pragma once
// Inside CachedAttention: one query head against a run of contiguous cache positions.
#include "packages/ArrayKit/detail/FastExp.h"

#include <cstdint>

namespace arraykit::detail {

// out[d] = sum over the run of e^(s - top) v with s = q·k · scale; returns {top, sum e^(s - top)}, so
// runs of one head merge exactly. scores holds count floats.
struct AttentionPart {
    float top, total;
};

// Each kernel reads a cache of T: float, or float16 bits (std::uint16_t), half the bytes. Each is built for
// both in its own file, with that file's instruction set.
template<class T>
AttentionPart attendRunGeneric(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out);

namespace avx2 {
// The same for d a multiple of 8.
template<class T>
AttentionPart attendRun(const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out);
// The `group` query heads of one cache head (q + g * d) against the same run, each position converted once
// for all, as avx512::attendGroupRun lays them out. d a multiple of 16.
template<class T>
void attendGroupRun(const float* q, int group, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts);
} // namespace avx2

namespace avx512 {
// The `group` query heads of one cache head (q + g * d) against the same run at once, each position read
// once for all: head g's scores at scores + g * count (group * count floats), its sum at out + g * d, its
// {top, total} in parts[g]. d a multiple of 64.
template<class T>
void attendGroupRun(const float* q, int group, const T* keys, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts);
// The keys of a cache head's positions [0, count) (from keys) as tiles of 32 positions, tile t at
// tiles + t * d * 32 holding [d][32] floats, positions past count zero: (count + 31) / 32 * 32 * d floats.
// d at most 1024.
template<class T> void transposeKeys(const T* keys, std::int64_t d, int count, float* tiles);
// Eight query heads against a run as attendGroupRun, its keys given as the tiles of its first position (a
// multiple of 32).
template<class T>
void attendEightRun(const float* q, const float* tiles, const T* values, std::int64_t d, int count, float scale,
    float* scores, float* out, AttentionPart* parts);
} // namespace avx512

// scores[s] = e^(scores[s] - top); returns their sum.
[[gnu::always_inline]] inline float expShifted(float* scores, int count, float top)
{
    float total = 0;
    for (int s = 0; s < count; ++s)
        total += (scores[s] = expNonPositive(scores[s] - top));
    return total;
}

} // namespace arraykit::detail
