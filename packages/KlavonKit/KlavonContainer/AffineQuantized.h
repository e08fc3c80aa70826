#pragma once
#include <cstdint>
#include <vector>

namespace klavon {

// A rows x cols matrix of `bits`-bit codes with one scale and one bias per group of `groupSize` columns:
// element (r, c) with code q is scales[g] * q + biases[g], g = r * (cols / groupSize) + c / groupSize.
// Each row's codes are one little-endian bit stream starting on a fresh 32-bit word.
struct AffineQuantized {
    static constexpr std::int64_t defaultGroupSize = 128;

    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::int64_t bits = 0;
    std::int64_t groupSize = defaultGroupSize;
    std::vector<std::uint32_t> weights;
    std::vector<float> scales;
    std::vector<float> biases;

    bool operator==(const AffineQuantized&) const = default;
};

// Two planes of the same geometry; the matrix they stand for is base + residual, element by element.
struct TwoPlaneAffine {
    AffineQuantized base;
    AffineQuantized residual;

    bool operator==(const TwoPlaneAffine&) const = default;
};

} // namespace klavon
