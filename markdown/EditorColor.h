#pragma once
#include <QtGlobal>

namespace tollvane {

// A colour of the editor's styling as a plain value: either one of the platform's named colours, resolved
// against the palette when drawn, or a dynamic sRGB pair that picks its light or dark value by the drawing
// appearance. Nothing here draws; `EditorColorResolver` turns it into a QColor.
struct EditorColor {
    enum class Kind : quint8 { clear, label, secondaryLabel, tertiaryLabel, link, controlAccent, dynamic };

    Kind kind = Kind::label;
    quint32 light = 0; // 0xRRGGBB, for `dynamic`
    quint32 dark = 0;
    double alpha = 1.0; // applied on top of the resolved colour

    static constexpr EditorColor named(Kind kind, double alpha = 1.0) { return {kind, 0, 0, alpha}; }
    static constexpr EditorColor dynamicColor(quint32 light, quint32 dark, double alpha = 1.0)
    {
        return {Kind::dynamic, light, dark, alpha};
    }
    // The value of a dynamic colour for an appearance.
    constexpr quint32 hex(bool isDark) const { return isDark ? dark : light; }

    constexpr bool operator==(const EditorColor&) const = default;
};

} // namespace tollvane
