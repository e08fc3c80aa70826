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
    // The narrowest text column beside a side panel, so a heading's word is not broken over two lines.
    static constexpr int minimumWidth = 280;
    static constexpr int footerMaxWidth = 720;
    static constexpr int minimumPaneWidth() { return minimumWidth + 2 * sidePadding; }
    static double minimumHeight(double paneHeight);
    static QMargins padding() { return {sidePadding, verticalPadding, sidePadding, verticalPadding}; }
};

} // namespace tollvane
