#pragma once
#include <QPainterPath>
#include <QRectF>
#include <optional>

namespace tollvane {

// The geometry of the note tab strip, its chips and the seam where the active chip meets the page card.
struct TabStripLayout {
    static constexpr double kChipHeight = 32;
    // One width for every chip: the granted width less the buttons, shared, between 28 and 230.
    static double chipWidth(double availableWidth, int count);
    static double titleWidth(double chipWidth, bool isClosable);
    // The chip's top: up the left side, both top corners rounded, down the right side; open at the bottom so the
    // active chip runs into the card.
    static QPainterPath topOutline(const QRectF& r, double radius);
};

// The strip of chip fill painted over the card's border just below the active chip, in chip coordinates.
struct TabSeamCover {
    static std::optional<QRectF> rect(bool active, int index, int count, double width);
};

// The page card the window's content sits on.
struct FloatingCanvas {
    static constexpr double kRadius = 9;
    static constexpr double kInset = 8; // leading, trailing and bottom; none at the top
    // Square top-leading corner when the strip shows and its first tab is active, so the tab runs into the card.
    static QPainterPath shape(const QRectF& r, bool tabStripShows, int activeTabIndex);
    static bool squareTopLeading(bool tabStripShows, int activeTabIndex);
    // The faint highlight along the card's top edge: white at this opacity.
    static double topHighlightOpacity(bool isDark);
};

} // namespace tollvane
