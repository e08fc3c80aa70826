#pragma once
#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/detail/Gemm.h"
#include "packages/GGUFRuntime/GgufFile.h"

#include <optional>

#include <cstdint>
#include <string>
#include <vector>

// The steps every architecture takes over the file's tensors: a weight matrix multiplied where it is
// mapped, whatever its kind, a norm vector read as floats, and the RMS norm. Internal to the runtime.
namespace gguf::detail {

// The block layout of a quantized kind; none for the float kinds.
std::optional<arraykit::BlockKind> blockKind(TensorType t);
arraykit::detail::WeightType floatType(TensorType t);

// A weight [n x k] as stored in the file's mapping.
struct WeightMatrix {
    const TensorInfo* tensor = nullptr;
    std::int64_t n = 0, k = 0;
};

WeightMatrix weightMatrix(const GgufFile& file, const std::string& name, std::int64_t k, std::int64_t n);
// A norm's weights; Error when the tensor is quantized or of another shape.
std::vector<float> weightVector(const GgufFile& file, const std::string& name, std::int64_t n);
// y[m x n] = x[m x k] times W's transpose.
void multiply(const WeightMatrix& w, const float* x, std::int64_t m, float* y);
// Row `row` of a [rows x width] table (the token embedding), expanded to floats.
void tableRow(const TensorInfo& table, std::int64_t width, std::int64_t row, float* out);
// y = x / rms(x) * w over n values; y may be x.
void rmsNorm(const float* x, const float* w, std::int64_t n, float eps, float* y);
// Float values of `count` elements of a float tensor starting at element `first`.
void floatsOf(const TensorInfo& t, std::int64_t first, std::int64_t count, float* out);

} // namespace gguf::detail
