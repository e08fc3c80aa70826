#include "design/AccentDarkVariant.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

AccentDarkVariant::HSB AccentDarkVariant::rgbToHSB(double r, double g, double b)
{
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double h = 0;
    if (delta != 0) {
        double hp;
        if (max == r)
            hp = std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            hp = (b - r) / delta + 2;
        else
            hp = (r - g) / delta + 4;
        h = hp * 60;
        if (h < 0)
            h += 360;
    }
    const double s = max == 0 ? 0 : delta / max;
    return {h, s, max};
}

AccentDarkVariant::RGB AccentDarkVariant::hsbToRGB(double h, double s, double v)
{
    const double c = s * v;
    const double hp = h / 60;
    const double t = std::fma(-2.0, std::trunc(hp / 2), hp);
    const double x = c * (1 - std::fabs(t - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    if (hp >= 0 && hp < 1) {
        r = c, g = x;
    } else if (hp >= 1 && hp < 2) {
        r = x, g = c;
    } else if (hp >= 2 && hp < 3) {
        g = c, b = x;
    } else if (hp >= 3 && hp < 4) {
        g = x, b = c;
    } else if (hp >= 4 && hp < 5) {
        r = x, b = c;
    } else if (hp >= 5 && hp < 6) {
        r = c, b = x;
    }
    return {r + m, g + m, b + m};
}

quint32 AccentDarkVariant::pastel(quint32 rrggbb)
{
    const double r = double((rrggbb >> 16) & 0xFF) / 255;
    const double g = double((rrggbb >> 8) & 0xFF) / 255;
    const double b = double(rrggbb & 0xFF) / 255;
    const HSB hsb = rgbToHSB(r, g, b);
    // A multiply then an add, not fused (the build uses ISO C++, where GCC contracts nothing).
    const double s = hsb.s + hsb.s * -0.3;
    const double v = std::clamp(hsb.v + (1 - hsb.v) * 0.18, 0.0, 1.0);
    const RGB out = hsbToRGB(hsb.h, s, v);
    const auto byte = [](double channel) -> quint32 {
        const double p = channel * 255;
        if (p < 0)
            return 0;
        return quint32(std::round(std::min(p, 255.0)));
    };
    return (byte(out.r) << 16) | (byte(out.g) << 8) | byte(out.b);
}

} // namespace tollvane
