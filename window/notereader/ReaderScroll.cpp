#include "window/notereader/ReaderScroll.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

QList<double> ReaderScroll::anchorTops(const QList<double>& heights, int blockCount)
{
    QList<double> tops(std::max(blockCount, 0), 0.0);
    if (heights.size() != blockCount)
        return tops;
    double y = 0;
    for (int i = 0; i < blockCount; ++i) {
        tops[i] = y;
        y += heights[i];
    }
    return tops;
}

int ReaderScroll::value(double anchorTop, double anchorHeight, int viewportHeight, int maximum, Alignment alignment)
{
    const double target = alignment == Alignment::top ? anchorTop : anchorTop + anchorHeight / 2 - viewportHeight / 2.0;
    return std::clamp(int(std::lround(target)), 0, std::max(maximum, 0));
}

} // namespace tollvane
