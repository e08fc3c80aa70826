#pragma once
// Inside BlockQuant: the few-row products of the 256-value kinds as integer dot products, on rows of x
// rounded to int8 in blocks of 32 with a float scale each. Built for AVX2 (BlockQuantAvx2.cpp) and for
// AVX-512 with VNNI (BlockQuantVnni.cpp), each called only when the CPU has it.
#include "packages/ArrayKit/BlockQuant.h"

#include <cstdint>
#include <vector>

namespace arraykit::detail {

// Row i of x as int8 codes q[i * k + j] with scale[i * k / 32 + b] per block of 32 (value ~ code *
// scale) and the sum of the block's rounded values (scale times its codes' sum), which the kinds with an
// offset or a minimum multiply by it.
struct Int8Rows {
    std::int64_t k = 0;
    std::vector<std::int8_t> q;
    std::vector<float> scale;
    std::vector<float> sum;
    // Filled by the AVX-512 build only, 16 per 256 values, in the order its dot products leave their sums:
    // lane 4q + j stands for the 16 values at 64j + 16q. laneScale: the scale of their block of 32;
    // laneOffset: 32 times the sum of their codes (q6_K's codes are stored 32 above their value).
    std::vector<float> laneScale;
    std::vector<std::int32_t> laneOffset;
    // The sum of each 16 codes, for the AVX-512 build's panels of many rows (filled by sumCodes).
    std::vector<std::int32_t> codeSums;

    // Sized for m rows of k values, the lane fields too when k is whole blocks of 256. Out of line, in the
    // portable build: the vectors' code must not be compiled for an instruction set the CPU may lack.
    void resize(std::int64_t m, std::int64_t k);
    // For the AVX-512 build's q6_K panels, rows in groups of four from row 0 (the last group may hold fewer,
    // R rows): a group's words of four codes word by word across its rows ([word][R]), 32 times the negated
    // sum of each 16 of their codes twice over ([16 values][R][2]) and their block scales ([32 values][R]),
    // the group of rows from i at i's share of each (filled by groupInFours).
    std::vector<std::int32_t> fourWords, fourOffsets;
    std::vector<float> fourScales;

    // codeSums of rows [i0, i1), sized for them all; once per product rather than once per piece of W.
    void sumCodes(std::int64_t m, std::int64_t i0, std::int64_t i1);
    // The groups of four of rows [i0, i1) (i0 a multiple of four, i1 too or m) from their codes, scales and
    // codeSums, sized for all m rows: an empty range sizes them before ranges on several threads fill them.
    void groupInFours(std::int64_t m, std::int64_t i0, std::int64_t i1);
};

namespace avx2 {

// Each value is rounded to the nearest of 255 steps of its block's largest magnitude / 127.
void quantizeRows(const float* x, std::int64_t m, std::int64_t k, Int8Rows& out);
// Rows [i0, i1) of x (rows of out.k values) into out, already sized: pieces of a long x on several threads.
void quantizeRowRange(const float* x, std::int64_t i0, std::int64_t i1, Int8Rows& out);

// y[i * ldy + r] for rows r in [r0, r1) of W (kind q4_K, q5_K or q6_K) and every row i of x.
void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y);
// The same for many rows of x, W unpacked eight rows at a time into the dot products' form, for the kinds and
// inner extents panelsFit accepts (k whole blocks of 256).
bool panelsFit(BlockKind kind, std::int64_t k);
void int8Panels(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y);
// y[i * ldy + r] for rows r in [r0, r1) of a q8_0 W and up to 8 rows of x kept in floats (x is not rounded):
// each block's codes widened in registers and met with x, its scale applied once to the block's sum.
void q8FloatRows(const std::byte* w, std::int64_t r0, std::int64_t r1, std::int64_t k, const float* x, std::int64_t m,
    std::int64_t ldy, float* y);

} // namespace avx2

namespace vnni {

// The same rounding as avx2::quantizeRows (the same codes and scales), with the lane fields; k whole
// blocks of 256.
void quantizeRows(const float* x, std::int64_t m, std::int64_t k, Int8Rows& out);
void quantizeRowRange(const float* x, std::int64_t i0, std::int64_t i1, Int8Rows& out);
void int8Rows(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y);
// The same for many rows of x, W unpacked a panel of 16 rows at a time into the layout of the dot products,
// for the kinds panelsFit accepts.
bool panelsFit(BlockKind kind);
void int8Panels(BlockKind kind, const std::byte* w, std::int64_t r0, std::int64_t r1, const Int8Rows& x, std::int64_t m,
    std::int64_t ldy, float* y);

} // namespace vnni

} // namespace arraykit::detail
