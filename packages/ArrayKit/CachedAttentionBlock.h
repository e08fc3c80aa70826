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

// Each kernel reads a cache of floats or of float16 bits (std::uint16_t), half the bytes.
AttentionPart attendRunGeneric(const float* q, const float* keys, const float* values, std::int64_t d, int count,
    float scale, float* scores, float* out);
AttentionPart attendRunGeneric(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t d,
    int count, float scale, float* scores, float* out);

namespace avx2 {
// The same for d a multiple of 8.
AttentionPart attendRun(const float* q, const float* keys, const float* values, std::int64_t d, int count,
    float scale, float* scores, float* out);
AttentionPart attendRun(const float* q, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t d,
    int count, float scale, float* scores, float* out);
// Floats to float16 bits, rounding to nearest even.
void toFloat16(const float* in, std::int64_t n, std::uint16_t* out);
} // namespace avx2

namespace avx512 {
// The `group` query heads of one cache head (q + g * d) against the same run at once, each position read
// once for all: head g's scores at scores + g * count (group * count floats), its sum at out + g * d, its
// {top, total} in parts[g]. d a multiple of 64.
void attendGroupRun(const float* q, int group, const float* keys, const float* values, std::int64_t d, int count,
    float scale, float* scores, float* out, AttentionPart* parts);
void attendGroupRun(const float* q, int group, const std::uint16_t* keys, const std::uint16_t* values, std::int64_t d,
    int count, float scale, float* scores, float* out, AttentionPart* parts);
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
