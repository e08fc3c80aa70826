#pragma once
#include <QList>

namespace tollvane {

// The arithmetic of the meetings pane's tile grid: cells of at least 170 pt with 12 pt between them.
struct MeetingsGridPlan {
    static constexpr double gutter = 12;
    // 1 for a width that is not a positive finite number or without items; never more columns than items.
    static int columnCount(double width, int items);
    // The tallest item of each run of `columns` items (a count below 2 counts as 1).
    static QList<double> rowHeights(const QList<double>& itemHeights, int columns);
};

} // namespace tollvane
