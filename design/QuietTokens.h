#pragma once
#include <QtGlobal>

namespace tollvane {

// The Quiet design tokens as plain numbers, one palette per appearance.
struct QuietTokens {
    struct RGBA {
        quint32 rgb; // 0xRRGGBB, top byte 0
        double alpha;
        friend constexpr bool operator==(const RGBA&, const RGBA&) = default;
    };

    struct Palette {
        quint32 canvas;
        quint32 chrome;
        quint32 chromeHigh;
        quint32 panel;
        quint32 panelSub;
        quint32 paper;
        quint32 ink;
        quint32 soft;
        quint32 faint;
        quint32 placeholder;
        RGBA hairline;
        RGBA keyline;
        quint32 mint;
        friend constexpr bool operator==(const Palette&, const Palette&) = default;
    };

    static constexpr Palette light {0xFFFDF7, 0xF5F5F2, 0xEFEDE6, 0xFFFFFF, 0xFAFAF7, 0xFFFFFC, 0x141414, 0x4A4844,
        0x6F6B63, 0xA6A6A4, {0x141414, 0.08}, {0x141414, 0.14}, 0x2D9E68};
    static constexpr Palette dark {0x14130C, 0x1A1916, 0x211F1C, 0x232220, 0x1E1D1A, 0x232220, 0xFFFDF7, 0xB8B4A8,
        0x969186, 0x777572, {0xFFFDF7, 0.08}, {0xFFFDF7, 0.14}, 0x3DD68C};
};

} // namespace tollvane
