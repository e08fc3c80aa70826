#include "design/Brand.h"

namespace tollvane {

QColor Brand::rgb(quint32 rrggbb, qreal alpha)
{
    QColor c = QColor::fromRgb((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}

#define TOLLVANE_BRAND_COLOUR(name, value)                                                                             \
    const QColor& Brand::name()                                                                                        \
    {                                                                                                                  \
        static const QColor c = rgb(value);                                                                            \
        return c;                                                                                                      \
    }

TOLLVANE_BRAND_COLOUR(yellow, 0xFFC300)
TOLLVANE_BRAND_COLOUR(ink, 0x141414)
TOLLVANE_BRAND_COLOUR(paper, 0xFFFDF7)
TOLLVANE_BRAND_COLOUR(pond, 0x2E86DE)
TOLLVANE_BRAND_COLOUR(sky, 0x7CC4F2)
TOLLVANE_BRAND_COLOUR(coral, 0xFF5A5F)
TOLLVANE_BRAND_COLOUR(mint, 0x3DD68C)
TOLLVANE_BRAND_COLOUR(grape, 0xB08CFF)
TOLLVANE_BRAND_COLOUR(gray, 0x787878)
TOLLVANE_BRAND_COLOUR(mintRampLight1, 0xBDEBD3)

#undef TOLLVANE_BRAND_COLOUR

} // namespace tollvane
