#include "window/chrome/ShellTopRow.h"

#include <algorithm>

namespace tollvane {

double ShellTopRow::itemWidth(ClusterItem item)
{
    return item == ClusterItem::separator ? 9 : 26;
}

double ShellTopRow::clusterWidth(const QList<ClusterItem>& items, bool includesShare, bool includesStar)
{
    QList<double> widths;
    for (ClusterItem item : items)
        widths << itemWidth(item);
    if (includesShare)
        widths << 72;
    if (includesStar)
        widths << 26;
    double total = 0;
    for (double w : widths)
        total += w;
    return widths.isEmpty() ? 0 : total + 2 * double(widths.size() - 1);
}

const QList<ShellTopRow::ClusterItem>& ShellTopRow::mainWindowCluster()
{
    using I = ClusterItem;
    static const QList<I> items {
        I::search, I::compose, I::separator, I::dictate, I::recordMeeting, I::separator, I::panelToggle};
    return items;
}

ShellTopRow::Look ShellTopRow::dictateLook(bool dictating)
{
    return dictating ? Look {QStringLiteral("stop.fill"), ClusterTint::hot, true}
                     : Look {QStringLiteral("mic"), ClusterTint::rest, true};
}

bool ShellTopRow::meetingCaptureIsBusy(MeetingCaptureState state)
{
    return state == MeetingCaptureState::transcribing || state == MeetingCaptureState::structuring;
}

ShellTopRow::Look ShellTopRow::meetingLook(std::optional<MeetingCaptureState> state)
{
    if (!state)
        return {QStringLiteral("video"), ClusterTint::rest, false};
    if (*state == MeetingCaptureState::recording || *state == MeetingCaptureState::paused)
        return {QStringLiteral("stop.fill"), ClusterTint::recording, true};
    return {QStringLiteral("video"), ClusterTint::rest, !meetingCaptureIsBusy(*state)};
}

double ShellTopRow::lead(const TitleBarMetrics& metrics)
{
    if (!metrics.trafficLightsVisible || metrics.trafficLightLeadingInset <= 0)
        return 0;
    return std::max(78.0, metrics.trafficLightLeadingInset);
}

double ShellTopRow::leadingChromeWidth(const TitleBarMetrics& metrics, bool sidebarCollapsed)
{
    const double base = lead(metrics) + 60;
    return sidebarCollapsed ? base : std::max(244.0, base);
}

double ShellTopRow::tabStripAvailableWidth(const TitleBarMetrics& metrics, bool sidebarCollapsed, bool shareVisible)
{
    const double cluster = clusterWidth(mainWindowCluster(), shareVisible, shareVisible);
    const double beside = std::max(0.0, metrics.mainWindowWidth - leadingChromeWidth(metrics, sidebarCollapsed));
    return std::max(0.0, beside - cluster - 18);
}

double ShellTopRow::tabStripDrop(double topRowHeight)
{
    return std::max(0.0, (topRowHeight - 32) * 0.5);
}

} // namespace tollvane
