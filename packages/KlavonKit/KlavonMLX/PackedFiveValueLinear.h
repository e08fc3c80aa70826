#pragma once
#include "packages/ArrayKit/Array.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"

#include <memory>
#include <optional>
#include <vector>

namespace klavon {

class FiveValueRecord;

// y = x W^T for a five-value matrix W (out x in), kept as the two 2-bit planes whose sum is W and
// multiplied plane by plane with the quantized product; never expanded. Immutable; any thread.
class PackedFiveValueLinear {
public:
    // bias: optional float vector [rows]. Fails with the record's error (not groupable, hi below lo).
    static KlavonResult<std::shared_ptr<const PackedFiveValueLinear>> make(
        const FiveValueRecord& record, const std::optional<std::vector<float>>& bias = std::nullopt);

    // x [..., inFeatures] of any float type to [..., outFeatures] of x's type, computed in float32.
    arraykit::Array apply(const arraykit::Array& x) const;

    std::int64_t outFeatures() const { return m_outFeatures; }
    std::int64_t inFeatures() const { return m_inFeatures; }
    // The plane arrays and the bias when present, for evaluation with the other weights.
    std::vector<arraykit::Array> arrays() const;

private:
    PackedFiveValueLinear() = default;
    std::int64_t m_outFeatures = 0;
    std::int64_t m_inFeatures = 0;
    arraykit::Array m_baseWeights;
    arraykit::Array m_baseScales;
    arraykit::Array m_baseBiases;
    arraykit::Array m_residualWeights;
    arraykit::Array m_residualScales;
    arraykit::Array m_residualBiases;
    arraykit::Array m_bias; // null when absent
};

} // namespace klavon
