#pragma once
#include <QString>

namespace tollvane {

// The companion's own colours: 18 roles, each a colour text ("#RRGGBB" or "rgba(r,g,b,a)"), one set for
// the light appearance and one for the dark. Views turn a role into a colour through `color`.
struct CompanionPalette {
    QString canvas, ink, soft, faint, hair, plate, plateMe, hover, pressed, live, rec, accent, accentInk, field,
        fieldBorder, menu, track, fill;
    bool operator==(const CompanionPalette&) const = default;

    static const CompanionPalette& light();
    static const CompanionPalette& dark();
    static const CompanionPalette& forScheme(bool dark) { return dark ? CompanionPalette::dark() : light(); }

    // sRGB components 0…1; an unreadable colour text is the clear colour (all 0).
    struct Rgba {
        double red = 0, green = 0, blue = 0, alpha = 0;
        bool operator==(const Rgba&) const = default;
    };
    static Rgba color(const QString& colorText);
};

} // namespace tollvane
