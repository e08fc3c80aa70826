#include "settings/MeetingsGridPlan.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

int MeetingsGridPlan::columnCount(double width, int items)
{
    if (!std::isfinite(width) || width <= 0 || items < 1)
        return 1;
    // A column needs 170 and its neighbour 12 more: (width + 12) / 182 of them fit.
    const int columns = int(std::floor((width + gutter) / 182.0));
    return columns < 1 ? 1 : std::min(items, columns);
}

QList<double> MeetingsGridPlan::rowHeights(const QList<double>& itemHeights, int columns)
{
    const int c = std::max(columns, 1);
    QList<double> rows;
    for (qsizetype start = 0; start < itemHeights.size(); start += c) {
        const qsizetype end = std::min<qsizetype>(start + c, itemHeights.size());
        rows.append(*std::max_element(itemHeights.begin() + start, itemHeights.begin() + end));
    }
    return rows;
}

} // namespace tollvane
