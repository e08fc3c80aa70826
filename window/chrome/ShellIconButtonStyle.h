#pragma once
#include "design/Pal.h"
#include "window/chrome/ShellTopRow.h"

#include <QColor>

namespace tollvane {

// The colours of a chrome icon button. Only the resting look reacts to hover; the appearance is the caller's
// `isDark`, not the widget's.
struct ShellIconButtonStyle {
    QColor foreground;
    QColor background;
    bool operator==(const ShellIconButtonStyle&) const = default;

    static ShellIconButtonStyle of(ShellTopRow::ClusterTint tint, bool isDark, bool hovered, const Pal& pal);
    static double symbolPointSize(double glyphSize) { return glyphSize * 0.82; }
};

} // namespace tollvane
