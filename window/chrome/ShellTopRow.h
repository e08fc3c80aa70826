#pragma once
#include "window/chrome/TitleBarMetrics.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The state of a meeting capture as the top row shows it.
enum class MeetingCaptureState { idle, recording, paused, transcribing, structuring, saved, failed };

// The right end of the window's top row: round icon buttons, then optionally share and star.
struct ShellTopRow {
    enum class ClusterItem { search, compose, separator, dictate, recordMeeting, panelToggle };
    enum class ClusterTint { rest, hot, recording };

    static double itemWidth(ClusterItem item);
    // The elements' widths and 2 points between neighbours; 0 for none.
    static double clusterWidth(const QList<ClusterItem>& items, bool includesShare, bool includesStar);
    // The main window's cluster, in display order.
    static const QList<ClusterItem>& mainWindowCluster();

    // How one live cluster button looks and whether it takes clicks.
    struct Look {
        QString glyph;
        ClusterTint tint = ClusterTint::rest;
        bool enabled = true;
        bool operator==(const Look&) const = default;
    };
    static Look dictateLook(bool dictating);
    // None: the application has no meeting capture, so the button stays at rest and takes no clicks.
    static Look meetingLook(std::optional<MeetingCaptureState> state);
    static bool meetingCaptureIsBusy(MeetingCaptureState state);

    // The row's geometry, from the title-bar metrics. The room kept at the left for the window buttons: none for a
    // close button of no width (see WindowFacts::desktopDecorated), else at least 78.
    static double lead(const TitleBarMetrics& metrics);
    // Above the sidebar, or the buttons' room alone when it is collapsed.
    static double leadingChromeWidth(const TitleBarMetrics& metrics, bool sidebarCollapsed);
    // What is left for the tab strip between the leading chrome and the cluster; never negative.
    static double tabStripAvailableWidth(const TitleBarMetrics& metrics, bool sidebarCollapsed, bool shareVisible);
    // How far the strip sits below the row's top, so its chips rest on the row's bottom edge.
    static double tabStripDrop(double topRowHeight);
};

} // namespace tollvane
