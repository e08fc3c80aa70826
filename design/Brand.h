#pragma once
#include <QColor>

namespace tollvane {

// The named brand colours, opaque sRGB, created once and shared (any thread).
struct Brand {
    static const QColor& yellow(); // FFC300
    static const QColor& ink(); // 141414
    static const QColor& paper(); // FFFDF7
    static const QColor& pond(); // 2E86DE
    static const QColor& sky(); // 7CC4F2
    static const QColor& coral(); // FF5A5F
    static const QColor& mint(); // 3DD68C
    static const QColor& grape(); // B08CFF
    static const QColor& gray(); // 787878
    static const QColor& mintRampLight1(); // BDEBD3

    // An opaque sRGB colour from 0xRRGGBB; the top byte is ignored.
    static QColor rgb(quint32 rrggbb, qreal alpha = 1.0);
};

} // namespace tollvane
