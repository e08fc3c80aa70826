#pragma once
#include <QtGlobal>

namespace tollvane {

// The pastel an accent colour given as 0xRRGGBB shows as in the dark appearance. Pure functions.
struct AccentDarkVariant {
    struct HSB {
        double h; // degrees, 0 <= h < 360
        double s;
        double v;
    };
    struct RGB {
        double r;
        double g;
        double b;
    };

    // 70 % of the saturation, brightness 18 % of the way towards 1, same hue. The top byte is ignored.
    static quint32 pastel(quint32 rrggbb);
    static HSB rgbToHSB(double r, double g, double b);
    static RGB hsbToRGB(double h, double s, double v);
};

} // namespace tollvane
