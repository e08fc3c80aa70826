#pragma once
#include <cstdint>

namespace whisper {

// softmax(q k^T / sqrt(d)) v for `rows` queries [rows x n] and `heads` heads of width d = n / heads, over
// caches laid out per head, [heads][stride][d]. Row i sees the first `seen` positions, or seen + i + 1
// when causal (a prompt fed after seen earlier tokens). `blocks` splits each head's positions into that
// many pieces merged exactly (0: as many as the thread pool wants). out is [rows x n].
void attendHeads(const float* q, int rows, const float* keys, const float* values, std::int64_t stride,
    std::int64_t n, int heads, int seen, bool causal, float* out, int blocks = 0);

} // namespace whisper
