#pragma once
#include <cstdint>

namespace arraykit::detail {

// e^y for y <= 0: 2^k e^r with |r| <= ln 2 / 2 and a degree-6 polynomial, within 3e-7 relative; tiny
// results flush to 0. Branch-free so that loops calling it vectorise.
[[gnu::always_inline]] inline float expNonPositive(float y)
{
    y = y > -87.0f ? y : -87.0f;
    const float k = (y * 1.44269504f + 12582912.0f) - 12582912.0f; // round to nearest
    const float r = y - k * 0.693145752f - k * 1.42860677e-6f;
    const float p = 1.0f
        + r
            * (1.0f
                + r * (0.5f + r * (1.66666672e-1f + r * (4.16666418e-2f + r * (8.33336077e-3f + r * 1.38878802e-3f)))));
    const std::int32_t e = std::int32_t(k) + 127;
    union {
        std::int32_t i;
        float f;
    } bits {(e > 0 ? e : 0) << 23};
    return p * bits.f;
}

} // namespace arraykit::detail
