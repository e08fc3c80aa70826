#include "settings/views/SleekBrutalPalette.h"

namespace tollvane {

const SleekBrutalPalette& SleekBrutalPalette::of(ColorScheme scheme)
{
    static const SleekBrutalPalette light {0xF6F4EF, 0xFFFFFF, 0x111111, 0x5F5D58, 0x8C8983, 0x111111, 0.10, 0.20,
        0xEEEBE4, 0xFFFFFF, 0x0F7247, 0xC62D33, 0x2E86DE, 0x111111, 0x111111, 0x111111, 0xFFFFFF};
    static const SleekBrutalPalette dark {0x0E0E0E, 0x1A1A1A, 0xF5F3EE, 0xA3A09A, 0x75726D, 0xFFFFFF, 0.14, 0.22,
        0x141414, 0x2A2A2A, 0x3DD68C, 0xFF7A7E, 0x5AA8F0, 0xFFC300, 0xF5F3EE, 0xF5F3EE, 0x0E0E0E};
    return scheme == ColorScheme::dark ? dark : light;
}

QColor SleekBrutalPalette::color(QRgb hex, double opacity)
{
    QColor c = QColor::fromRgb(hex);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace tollvane
