#pragma once
// Only <cstdint> here: the ISA-specific builds include this file and must not instantiate shared inline
// code with their instruction sets.
#include <cstdint>

// The hot inner loops, built three times (portable, AVX2+FMA, AVX-512) and picked at run time by what
// the CPU offers. Everything above this table is portable code.
namespace arraykit::detail {

// avx512vnni: the avx512 table plus the kernels on 8-bit integer dot products.
enum class Isa { generic, avx2, avx512, avx512vnni };

// How the weights of the few-row products are stored.
enum class WeightType { float32, float16, bfloat16 };

// The tile of the sliced many-row product.
constexpr int kSliceRows = 4, kSliceColumns = 32;

struct Kernels {
    Isa isa;
    const char* name;
    int mr; // rows of a micro tile (rows of the left factor)
    int nr; // columns of a micro tile

    // c[mr x nr] (row stride ldc) = or += a * b over kc steps. a: packed [kc][mr]; b: packed [kc][nr].
    void (*microKernel)(std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, bool accumulate);
    // The first `rows` rows (1 <= rows < mr) of the same tile, the rest of a left unread.
    void (*partialTile)(
        int rows, std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, bool accumulate);

    // Dequantises rows [n0, n0 + rows) of a 2-bit affine matrix, columns [k0, k0 + kc), into the packed
    // [kc][nr] layout of microKernel (added to what out holds when accumulate); rows beyond `rows` are
    // zero. k0 and kc are multiples of 16, groupSize a multiple of 16.
    void (*dequantPanel)(const std::uint32_t* codes, std::int64_t wordsPerRow, const float* scales, const float* biases,
        std::int64_t groupsPerRow, std::int64_t groupSize, std::int64_t n0, std::int64_t rows, std::int64_t k0,
        std::int64_t kc, float* out, bool accumulate);

    void (*bfloat16ToFloat)(const std::uint16_t* in, float* out, std::int64_t n);
    void (*floatToBfloat16)(const float* in, std::uint16_t* out, std::int64_t n);
    // A finished block of a convolution, rows x cols floats in a row, into bfloat16 out:
    // round(round(acc) + bias[col]), then max(that, 0) when relu (NaN kept), each rounding the one the
    // separate operations make.
    void (*finishBfloat16)(
        const float* acc, std::int64_t rows, std::int64_t cols, const float* bias, bool relu, std::uint16_t* out);
    void (*float16ToFloat)(const std::uint16_t* in, float* out, std::int64_t n);
    // Rows [0, rows) of a float16 matrix (row stride ldw), columns [0, kc), widened into the packed [kc][nr]
    // layout of microKernel; rows beyond `rows` are zero.
    void (*float16Panel)(const std::uint16_t* w, std::int64_t ldw, std::int64_t rows, std::int64_t kc, float* out);
    void (*floatToFloat16)(const float* in, std::uint16_t* out, std::int64_t n);

    void (*exp)(const float* in, float* out, std::int64_t n);
    void (*sigmoid)(const float* in, float* out, std::int64_t n);
    void (*silu)(const float* in, float* out, std::int64_t n);

    // Products of a few rows (any count; in groups of up to four) with a weight matrix W (k x n) that
    // is read once from memory: y[m * ldy + j] = sum over i < k of x[m * ldx + i] * W(i, n0 + j), for
    // m < rows and j < n1 - n0, the weights in float32 or 16-bit floats as stored.
    // rowDots: W(i, n) at w[n * ldw + i] (a linear layer's [N, K] weight, read row by row).
    void (*rowDots)(const float* x, std::int64_t rows, std::int64_t ldx, const void* w, WeightType type,
        std::int64_t ldw, std::int64_t n0, std::int64_t n1, std::int64_t k, float* y, std::int64_t ldy);
    // columnDots: W(i, n) at w[i * ldw + n] (a [K, N] matrix, or one packed panel with ldw = nr).
    void (*columnDots)(const float* x, std::int64_t rows, std::int64_t ldx, const void* w, WeightType type,
        std::int64_t ldw, std::int64_t n0, std::int64_t n1, std::int64_t k, float* y, std::int64_t ldy);
    // The same against rows [n0, n1) of a 2-bit affine matrix (k = wordsPerRow * 16), added to y when
    // accumulate. xGroupSums[m * groupsPerRow + g]: the sum of row m of x over group g, which carries
    // the biases, so that only the codes meet x element by element. x as quantizedOrder lays it out.
    void (*quantizedOrder)(const float* x, std::int64_t rows, std::int64_t k, float* out);
    void (*quantizedRowDots)(const float* x, std::int64_t rows, std::int64_t ldx, const float* xGroupSums,
        const std::uint32_t* codes, std::int64_t wordsPerRow, const float* scales, const float* biases,
        std::int64_t groupsPerRow, std::int64_t groupSize, std::int64_t n0, std::int64_t n1, float* y, std::int64_t ldy,
        bool accumulate);

    // The same product on 8-bit dot products, where the CPU has them (null otherwise). sliceInput splits
    // each word of 16 elements of x into three int8 slices and one scale, which carry it to within
    // 2^-22 of the word's largest magnitude, and gives the words' sums; it returns false, leaving the
    // product to quantizedRowDots, when some word cannot be held so (a value not finite, or all below 1e-20).
    // sliceRowDots then takes the place of quantizedRowDots; laneGroups[w] = w * 16 / groupSize for every
    // word of a row rounded up to 16 words, needed only for groups that neither divide 16 words nor span them.
    // The weight rows [next0, next1) that the caller takes up next are asked for from memory while the last
    // rows of [n0, n1) are worked on; `primed` says that the first rows of [n0, n1) were asked for so already.
    bool (*sliceInput)(const float* x, std::int64_t rows, std::int64_t k, std::int8_t* slices, float* wordScales,
        float* wordSums);
    void (*sliceRowDots)(const std::int8_t* slices, const float* wordScales, std::int64_t rows, const float* xGroupSums,
        const int* laneGroups, const std::uint32_t* codes, std::int64_t wordsPerRow, const float* scales,
        const float* biases, std::int64_t groupsPerRow, std::int64_t groupSize, std::int64_t n0, std::int64_t n1,
        std::int64_t next0, std::int64_t next1, bool primed, float* y, std::int64_t ldy, bool accumulate);

    // Products of many rows on 8-bit dot products (null where the CPU has none). slicePanel splits up
    // to kSliceRows rows of x (the rest zero) into the panel slicedTile reads: each block of `block` elements
    // (a multiple of 16 of at most 256 dividing groupSize) gets one scale and three int8 slices carrying it
    // to within 2^-23 of the block's largest magnitude; groupSums[g * kSliceRows + i] is the sum of row i
    // over group g. It returns false when some block cannot be held so (as sliceInput).
    bool (*slicePanel)(const float* x, std::int64_t rows, std::int64_t k, std::int64_t block, std::int64_t groupSize,
        std::int8_t* slices, float* blockScales, float* groupSums);
    // y (row stride ldy; `rows` x `cols` of it, at most kSliceRows x kSliceColumns) = one sliced
    // panel times kSliceColumns weight rows laid out by column: words[(4 w + t) * kSliceColumns + j] is
    // word w of row j shifted right by 2 t and masked with 0x03030303 (its codes t, t + 4, t + 8, t + 12,
    // one per byte), scales[g * kSliceColumns + j] and biases[g * kSliceColumns + j] its group g.
    void (*slicedTile)(const std::int8_t* slices, const float* blockScales, const float* groupSums, std::int64_t k,
        std::int64_t block, std::int64_t groupSize, const std::uint32_t* words, const float* scales,
        const float* biases, float* y, std::int64_t ldy, std::int64_t rows, std::int64_t cols);

    // Softmax numerator of one row: writes exp(in[i] - max(in)) into out and returns the sum of out.
    float (*softmaxRow)(const float* in, float* out, std::int64_t n);

    // y[i] += a[i] * b[i]
    void (*multiplyAdd)(const float* a, const float* b, float* y, std::int64_t n);
};

namespace generic {
Kernels makeKernels();
}
namespace avx2 {
Kernels makeKernels();
}
namespace avx512 {
Kernels makeKernels();
}
namespace avx512vnni {
// Turns a copy of the avx512 table into the avx512vnni one.
void addKernels(Kernels& k);
}

} // namespace arraykit::detail
