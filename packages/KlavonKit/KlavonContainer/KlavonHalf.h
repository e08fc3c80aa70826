#pragma once
#include <bit>
#include <cstdint>

namespace klavon {

// IEEE 754 binary16 to binary32, exactly: subnormals, infinities and NaN included.
inline float floatFromHalfBits(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent == 0) {
        const float magnitude = float(mantissa) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// The little-endian half-precision value at bytes[0], bytes[1].
inline float halfAt(const std::uint8_t* bytes)
{
    return floatFromHalfBits(std::uint16_t(bytes[0] | (bytes[1] << 8)));
}

} // namespace klavon
