#include "packages/GGUFRuntime/WeightMath.h"

#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Gemm.h"

#include <cmath>
#include <cstring>

namespace gguf::detail {

std::optional<arraykit::BlockKind> blockKind(TensorType t)
{
    switch (t) {
    case TensorType::q4_0:
        return arraykit::BlockKind::q4_0;
    case TensorType::q5_0:
        return arraykit::BlockKind::q5_0;
    case TensorType::q5_1:
        return arraykit::BlockKind::q5_1;
    case TensorType::q8_0:
        return arraykit::BlockKind::q8_0;
    case TensorType::q4_K:
        return arraykit::BlockKind::q4_K;
    case TensorType::q5_K:
        return arraykit::BlockKind::q5_K;
    case TensorType::q6_K:
        return arraykit::BlockKind::q6_K;
    default:
        return std::nullopt;
    }
}

arraykit::detail::WeightType floatType(TensorType t)
{
    return t == TensorType::f16 ? arraykit::detail::WeightType::float16
        : t == TensorType::bf16 ? arraykit::detail::WeightType::bfloat16
                                : arraykit::detail::WeightType::float32;
}

// Float values of `count` elements of a float tensor starting at element `first`.
void floatsOf(const TensorInfo& t, std::int64_t first, std::int64_t count, float* out)
{
    if (t.type == TensorType::f32) {
        std::memcpy(out, t.data + first * 4, std::size_t(count) * 4);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint16_t bits;
        std::memcpy(&bits, t.data + (first + i) * 2, 2);
        if (t.type == TensorType::f16) {
            out[i] = arraykit::floatFromFloat16(bits);
        } else {
            const std::uint32_t wide = std::uint32_t(bits) << 16;
            std::memcpy(&out[i], &wide, 4);
        }
    }
}

// The squares summed in sixteen float lanes, so that the loop vectorises: one chain of double adds was
// most of a token's time between its products, while the workers wait.
void rmsNorm(const float* x, const float* w, std::int64_t n, float eps, float* y)
{
    float lanes[16] = {};
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 16; ++j)
            lanes[j] += x[i + j] * x[i + j];
    double sum = 0;
    for (const float lane : lanes)
        sum += lane;
    for (; i < n; ++i)
        sum += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(sum / double(n) + eps));
    for (std::int64_t i = 0; i < n; ++i)
        y[i] = x[i] * scale * w[i];
}

namespace {

// Every block kind multiplies x rounded to int8 where the CPU has integer dot products.
constexpr auto rounding = arraykit::XRounding::allKinds;

} // namespace

WeightMatrix weightMatrix(const GgufFile& file, const std::string& name, std::int64_t k, std::int64_t n)
{
    return {&file.requireTensor(name, {k, n}), n, k};
}

std::vector<float> weightVector(const GgufFile& file, const std::string& name, std::int64_t n)
{
    const auto& t = file.requireTensor(name, {n});
    if (blockKind(t.type))
        throw Error("tensor \"" + name + "\" is quantized; a norm must be F32, F16 or BF16");
    std::vector<float> v(static_cast<std::size_t>(n));
    floatsOf(t, 0, n, v.data());
    return v;
}

void multiply(const WeightMatrix& w, const float* x, std::int64_t m, float* y)
{
    if (const auto kind = blockKind(w.tensor->type))
        arraykit::blockProduct(*kind, w.tensor->data, w.n, w.k, x, m, y, rounding);
    else
        arraykit::detail::storedProduct(w.tensor->data, floatType(w.tensor->type), w.n, w.k, w.k, x, m, y);
}

void tableRow(const TensorInfo& t, std::int64_t width, std::int64_t row, float* out)
{
    if (const auto kind = blockKind(t.type)) {
        const std::size_t rowBytes
            = std::size_t(width / arraykit::blockValueCount(*kind)) * arraykit::blockBytes(*kind);
        arraykit::expandBlocks(*kind, t.data + std::size_t(row) * rowBytes, width, out);
    } else {
        floatsOf(t, row * width, width, out);
    }
}

} // namespace gguf::detail
