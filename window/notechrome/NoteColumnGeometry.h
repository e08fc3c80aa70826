#pragma once
#include <QMargins>

namespace tollvane {

// The note column: at most 784 wide, 84 at each side and 26 above and below, and at least as tall as its pane.
struct NoteColumnGeometry {
    static constexpr int maxWidth = 784;
    static constexpr int sidePadding = 84;
    static constexpr int verticalPadding = 26;
    static constexpr int barHeight = 40;
    static constexpr int titleLead = 64;
    static double minimumHeight(double paneHeight);
    static QMargins padding() { return {sidePadding, verticalPadding, sidePadding, verticalPadding}; }
};

} // namespace tollvane
