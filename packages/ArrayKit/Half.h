#pragma once
#include <bit>
#include <cstdint>

// Conversions between 32-bit floats and the two 16-bit float formats, rounding to nearest with ties
// to even; NaN stays NaN (quiet), overflow goes to infinity, float16 keeps its subnormals.
namespace arraykit {

inline std::uint16_t bfloat16FromFloat(float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return std::uint16_t((bits >> 16) | 0x40u);
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return std::uint16_t(bits >> 16);
}

inline float floatFromBfloat16(std::uint16_t bits)
{
    return std::bit_cast<float>(std::uint32_t(bits) << 16);
}

inline std::uint16_t float16FromFloat(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u)
        return std::uint16_t(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    if (magnitude >= 0x477ff000u) // 65520 and above round to infinity
        return std::uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) {
        // Below the smallest normal: adding 0.5 lines the value up on float16's subnormal step 2^-24,
        // and the hardware rounds to nearest even.
        const float aligned = std::bit_cast<float>(magnitude) + 0.5f;
        return std::uint16_t(sign | (std::bit_cast<std::uint32_t>(aligned) - 0x3f000000u));
    }
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    magnitude += 0xc8000fffu + odd; // rebias the exponent by -112 and round
    return std::uint16_t(sign | (magnitude >> 13));
}

inline float floatFromFloat16(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t rest = half & 0x7fffu;
    if (rest >= 0x7c00u)
        return std::bit_cast<float>(sign | 0x7f800000u | ((rest & 0x3ffu) << 13));
    if (rest < 0x0400u) {
        const float value = float(rest) * 5.9604644775390625e-8f; // 2^-24
        return sign ? -value : value;
    }
    return std::bit_cast<float>(sign | ((rest << 13) + 0x38000000u));
}

} // namespace arraykit
