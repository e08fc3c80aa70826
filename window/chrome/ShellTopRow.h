#pragma once
#include <QList>

namespace tollvane {

// The right end of the window's top row: round icon buttons, then optionally share and star.
struct ShellTopRow {
    enum class ClusterItem { search, compose, separator, dictate, recordMeeting, panelToggle };
    enum class ClusterTint { rest, hot, recording };

    static double itemWidth(ClusterItem item);
    // The elements' widths and 2 points between neighbours; 0 for none.
    static double clusterWidth(const QList<ClusterItem>& items, bool includesShare, bool includesStar);
    // The main window's cluster, in display order.
    static const QList<ClusterItem>& mainWindowCluster();
};

} // namespace tollvane
