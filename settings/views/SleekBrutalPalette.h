#pragma once
#include "design/ColorScheme.h"

#include <QColor>

namespace tollvane {

// The colours of the AI model pane, its engine details and the settings control kit, in a light and a dark form.
// "Hex" fields are opaque sRGB values; the two opacities apply to `hairBase`.
struct SleekBrutalPalette {
    QRgb canvasHex, cardHex, inkHex, softHex, faintHex, hairBaseHex;
    double hairOpacity, hair2Opacity;
    QRgb segTrackHex, segSelectedHex, mintInkHex, coralInkHex, linkHex, hardShadowHex, keyHex, primaryFillHex,
        primaryInkHex;

    static const SleekBrutalPalette& of(ColorScheme scheme);
    static QColor color(QRgb hex, double opacity = 1.0);
    QColor hair() const { return color(hairBaseHex, hairOpacity); }
    QColor hair2() const { return color(hairBaseHex, hair2Opacity); }
    // The "Recommended" chip's fill, the same in both schemes.
    static QColor recommendedFill() { return QColor::fromRgbF(1.0f, 195.0f / 255.0f, 0.0f, 0.35f); }
};

} // namespace tollvane
