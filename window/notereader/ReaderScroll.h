#pragma once
#include <QList>

namespace tollvane {

// Where the page's scroll view goes to show one reader block: a find match centred, a jump at the top.
struct ReaderScroll {
    enum class Alignment { centre, top };

    // The tops of a stretch's blocks from their measured heights (relative to the stretch's top); all at 0 when
    // the heights are missing or do not match the block count.
    static QList<double> anchorTops(const QList<double>& heights, int blockCount);
    // The scroll value that places an anchor (top and height in content coordinates), clamped to the range.
    static int value(double anchorTop, double anchorHeight, int viewportHeight, int maximum, Alignment alignment);
};

} // namespace tollvane
