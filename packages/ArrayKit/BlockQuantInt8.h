#pragma once
// Inside BlockQuant: the few-row products of the 256-value kinds as integer dot products, on rows of x
// rounded to int8 in blocks of 32 with a float scale each. Built for AVX2 (BlockQuantAvx2.cpp) and
// called only when the CPU has it.
#include "packages/ArrayKit/BlockQuant.h"

#include <cstdint>
#include <vector>

namespace arraykit::detail {

// Row i of x as int8 codes q[i * k + j] with scale[i * k / 32 + b] per block of 32 (value ~ code *
// scale) and the block's exact float sum, which the kinds with a minimum multiply by it.
struct Int8Rows {
    std::int64_t k = 0;
    std::vector<std::int8_t> q;
    std::vector<float> scale;
    std::vector<float> sum;
};

namespace avx2 {

// Each value is rounded to the nearest of 255 steps of its block's largest magnitude / 127.
void quantizeRows(const float* x, std::int64_t m, std::int64_t k, Int8Rows& out);

// y[i * ldy + r] for rows r in [r0, r1) of W (kind q4_K, q5_K or q6_K) and every row i of x.
void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x,
    std::int64_t m, std::int64_t ldy, float* y);

} // namespace avx2

} // namespace arraykit::detail
