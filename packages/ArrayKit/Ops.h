#pragma once
#include "packages/ArrayKit/Array.h"

#include <array>
#include <utility>
#include <vector>

// Every operation computes at once (eager) and returns a new array. Binary operations broadcast numpy
// style. 16-bit float inputs are computed in 32-bit floats and the result rounded back to nearest even;
// integer arithmetic stays integer. Misuse (shapes that do not fit, unsupported types) throws
// arraykit::Error naming the operation.
namespace arraykit {

// ---- creation ----
Array zeros(const Shape& shape, Dtype dtype = Dtype::float32);
Array ones(const Shape& shape, Dtype dtype = Dtype::float32);
Array full(const Shape& shape, double value, Dtype dtype = Dtype::float32);
// start, start + step, ... while below stop (above it for a negative step).
Array arange(double start, double stop, double step = 1, Dtype dtype = Dtype::float32);

// ---- types ----
// float to 16-bit floats: round to nearest even; float to int32: toward zero, NaN to 0, clamped;
// to boolean: nonzero. Returns a itself when the type already matches.
Array astype(const Array& a, Dtype dtype);

// ---- element-wise ----
Array add(const Array& a, const Array& b);
Array subtract(const Array& a, const Array& b);
Array multiply(const Array& a, const Array& b);
Array divide(const Array& a, const Array& b); // integers give float32
Array equal(const Array& a, const Array& b); // boolean results
Array notEqual(const Array& a, const Array& b);
Array less(const Array& a, const Array& b);
Array lessEqual(const Array& a, const Array& b);
Array greater(const Array& a, const Array& b);
Array greaterEqual(const Array& a, const Array& b);
// Elements of a where condition is nonzero, else of b; all three broadcast.
Array select(const Array& condition, const Array& a, const Array& b);

Array negative(const Array& a);
Array sqrt(const Array& a);
Array rsqrt(const Array& a);
Array exp(const Array& a);
Array log(const Array& a);
Array sin(const Array& a);
Array cos(const Array& a);
Array abs(const Array& a); // of complex64: the magnitude, as float32
Array square(const Array& a);
Array sigmoid(const Array& a);
Array tanh(const Array& a);
Array relu(const Array& a);
Array silu(const Array& a); // x * sigmoid(x)
Array real(const Array& a); // complex64 parts as float32
Array imag(const Array& a);

// A plain number next to an array takes the array's type (a float type, or int32 for a whole number
// next to integers, else float32): x * 0.5 stays in the type of x.
Array operator+(const Array& a, const Array& b);
Array operator-(const Array& a, const Array& b);
Array operator*(const Array& a, const Array& b);
Array operator/(const Array& a, const Array& b);
Array operator-(const Array& a);
Array operator+(const Array& a, double b);
Array operator+(double a, const Array& b);
Array operator-(const Array& a, double b);
Array operator-(double a, const Array& b);
Array operator*(const Array& a, double b);
Array operator*(double a, const Array& b);
Array operator/(const Array& a, double b);
Array operator/(double a, const Array& b);
Array equal(const Array& a, double b);
Array scalarLike(double value, const Array& like);

// ---- shape and views (no copy unless said) ----
// One extent may be -1. A view when a is contiguous, else a copy.
Array reshape(const Array& a, Shape shape);
Array transpose(const Array& a, const std::vector<int>& axes);
Array transpose(const Array& a); // reverses the axes
Array swapaxes(const Array& a, int axis1, int axis2);
Array expandDims(const Array& a, int axis);
Array squeeze(const Array& a, int axis);
Array broadcastTo(const Array& a, const Shape& shape);
// A row-major copy, or a itself when it already is one.
Array contiguous(const Array& a);
// A view of a's row-major elements (a is copied first when it is not contiguous) with the given shape,
// strides and offset in elements. Every element of the view must lie inside a.
Array asStrided(const Array& a, Shape shape, Strides strides, std::int64_t offset = 0);
// Per axis [start, stop) with a positive step; negative start and stop count from the end.
Array slice(const Array& a, const Shape& start, const Shape& stop, const Shape& step = {});
Array slice(const Array& a, int axis, std::int64_t start, std::int64_t stop, std::int64_t step = 1);
// widths: one (before, after) pair per axis. A copy.
Array pad(const Array& a, const std::vector<std::pair<std::int64_t, std::int64_t>>& widths, double value = 0);
// Equal parts, or cut before each of the given indices.
std::vector<Array> split(const Array& a, int parts, int axis = 0);
std::vector<Array> split(const Array& a, const std::vector<std::int64_t>& indices, int axis = 0);
Array concatenate(const std::vector<Array>& arrays, int axis = 0);
Array stack(const std::vector<Array>& arrays, int axis = 0);
// Rows (entries along axis) of a at the given integer indices: the result's shape is a's with that
// axis replaced by the indices' shape. Negative indices count from the end; others out of range throw.
Array take(const Array& a, const Array& indices, int axis);

// ---- reductions ----
Array sum(const Array& a, const std::vector<int>& axes, bool keepDims = false);
Array sum(const Array& a); // over every axis, to a 0-d array
Array mean(const Array& a, const std::vector<int>& axes, bool keepDims = false);
Array mean(const Array& a);
// Index of the first largest element along axis, int32.
Array argmax(const Array& a, int axis, bool keepDims = false);

// ---- products ----
// [..., M, K] x [..., K, N], batch axes broadcast; a 1-d operand is a row (left) or a column (right).
// Up to eight rows stream the right factor once, in its own type (float32 or 16-bit floats); more rows
// run the library's blocked product in float32 (OpenBLAS where alpha or beta scale it).
Array matmul(const Array& a, const Array& b);
// alpha * (a x b) + beta * c, c broadcast to the product's shape.
Array addmm(const Array& c, const Array& a, const Array& b, float alpha = 1, float beta = 1);
namespace detail {
struct PackedPanels;
}
// A linear layer's weight W [N, K] laid out once, when a model loads, in the panels the products read:
// no product repacks or converts it as a whole. float16 and bfloat16 stay 16-bit (read as stored),
// other float types become float32.
class PackedWeights {
public:
    PackedWeights() = default;
    explicit PackedWeights(const Array& w);
    bool isNull() const { return !m_panels; }
    std::int64_t outputs() const; // N
    std::int64_t inputs() const; // K
    Dtype dtype() const { return m_dtype; }

private:
    friend Array matmul(const Array& x, const PackedWeights& w);
    std::shared_ptr<const detail::PackedPanels> m_panels;
    Dtype m_dtype = Dtype::float32;
};
// x [..., K] times the transpose of w: [..., N], as matmul(x, transpose(W)) would give it.
Array matmul(const Array& x, const PackedWeights& w);
// x [..., K] times the transpose of an affine-quantized matrix W [N, K]: w holds uint32 words of
// `bits`-bit codes, row-major, code k of a row at bits (k mod 16) * 2 of word k / 16 for 2 bits;
// scales and biases [N, K / groupSize]; element (n, k) = scale * code + bias of its group. Up to eight
// rows read the codes as stored; more rows dequantise them tile by tile inside the blocked product, in
// float32. The result has x's type. Supported: 2 bits,
// transposed weights, group sizes that are multiples of 16 (the model uses 128).
Array quantizedMatmul(const Array& x, const Array& w, const Array& scales, const Array& biases, bool transpose = true,
    int groupSize = 128, int bits = 2);
// One affine-quantized matrix in the form quantizedMatmul takes.
struct QuantizedPlane {
    Array w, scales, biases;
};
// x times the transpose of the sum of planes of one shape (a matrix kept as base + residual): equal to
// adding quantizedMatmul of each plane, at the cost of one product, since each tile of the sum is
// dequantised just before it is used.
Array quantizedMatmulSum(const Array& x, const std::vector<QuantizedPlane>& planes, int groupSize = 128, int bits = 2);
// The same plus a bias [N], added in float32 before the result is rounded to x's type: one pass while
// each tile is still in cache instead of two over the whole result.
Array quantizedMatmulSum(
    const Array& x, const std::vector<QuantizedPlane>& planes, const Array& bias, int groupSize = 128, int bits = 2);

// ---- convolutions, channels last ----
// input [N, L, C], weight [O, K, C / groups]; groups 1, or C with O = C (depthwise).
Array conv1d(const Array& input, const Array& weight, int stride = 1, int padding = 0, int groups = 1);
// input [N, H, W, C], weight [O, KH, KW, C / groups]; padding at both ends of each axis.
Array conv2d(const Array& input, const Array& weight, std::array<int, 2> stride = {1, 1},
    std::array<int, 2> padding = {0, 0}, int groups = 1);
// relu(conv2d(...) + bias) when relu is set, else conv2d(...) + bias, each step rounded as the separate
// operations round; in one pass over the output where the kernel covers few values.
Array conv2d(const Array& input, const Array& weight, std::array<int, 2> stride, std::array<int, 2> padding, int groups,
    const Array& bias, bool relu);

// ---- signal ----
// Real FFT along axis (length a power of two): n / 2 + 1 complex64 bins.
Array rfft(const Array& a, int axis = -1);

// ---- fused layers ----
// Normalises over the last axis: (x - mean) / sqrt(var + eps) * weight + bias; weight and bias may be
// null. Computed in float32, returned in x's type.
Array layerNorm(const Array& x, const Array& weight, const Array& bias, float eps);
// softmax(q k^T * scale + mask) v per batch and head: q [B, H, L, D], k [B, H, S, D], v [B, H, S, Dv],
// mask additive, broadcast to [B, H, L, S], or null. Computed in float32, returned in q's type.
Array scaledDotProductAttention(
    const Array& q, const Array& k, const Array& v, float scale, const Array& mask = Array());
// The same without a mask over rows as projections leave them: head h of row i of q, k and v at
// i * pitch + h * depth, float32, `length` rows each; head h of output row i to out + i * outPitch + h * depth.
// Nothing is copied but the packed keys and values.
void multiHeadAttention(const float* q, const float* k, const float* v, std::int64_t pitch, std::int64_t length,
    std::int64_t heads, std::int64_t depth, float scale, float* out, std::int64_t outPitch);

} // namespace arraykit
