#pragma once
#include <cstdint>

namespace arraykit {

// One decode step's (or a prompt's) attention over a key-value cache laid out per head,
// [kvHeads][stride][d]: softmax(q k^T · scale) v for each row of q and each of `heads` query heads, query
// head h reading cache head h / (heads / kvHeads). Row i of q ([rows][heads · d], rows qPitch floats
// apart) sees the first `seen` positions, or seen + i + 1 when causal. out [rows][heads · d], rows
// outPitch apart.
//
// Rows, cache heads and, for a long cache, blocks of positions run on the pool; the heads sharing a cache
// head read each block once, and blocks merge through their largest scores so nothing overflows.
// `blocks` forces the number of blocks per head (0: as the pool wants).
void cachedAttention(const float* q, std::int64_t qPitch, int rows, int heads, int kvHeads, std::int64_t d,
    const float* keys, const float* values, std::int64_t stride, int seen, bool causal, float scale, float* out,
    std::int64_t outPitch, int blocks = 0);

// The same over a cache of float16 values (their bits), half the bytes a step reads.
void cachedAttention(const float* q, std::int64_t qPitch, int rows, int heads, int kvHeads, std::int64_t d,
    const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride, int seen, bool causal, float scale,
    float* out, std::int64_t outPitch, int blocks = 0);

} // namespace arraykit
