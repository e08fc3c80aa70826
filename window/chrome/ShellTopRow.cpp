#include "window/chrome/ShellTopRow.h"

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

} // namespace tollvane
