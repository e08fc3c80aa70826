#include "editor/tables/TableResize.h"

#include <cmath>

namespace tollvane {

bool TableRowResize::isMonotonic(const QList<double>& v)
{
    for (qsizetype i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1]))
            return false;
    return true;
}

std::optional<TableResize::Zone> TableResize::hoveredBoundary(QPointF p, const QList<BlockGeometry>& blocks)
{
    for (qsizetype bi = 0; bi < blocks.size(); ++bi) {
        const auto& b = blocks[bi];
        if (b.columnBoundaries.size() < 3 || !TableRowResize::isMonotonic(b.columnBoundaries))
            continue;
        if (p.y() < b.frame.top() || p.y() > b.frame.bottom())
            continue;
        for (qsizetype k = 1; k + 1 < b.columnBoundaries.size(); ++k)
            if (std::fabs(p.x() - b.columnBoundaries[k]) <= 4)
                return Zone {int(bi), int(k)};
    }
    return std::nullopt;
}

QList<double> TableResize::contentWidths(const QList<double>& boundaries, double cellPadding)
{
    QList<double> out;
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k)
        out << boundaries[k + 1] - boundaries[k] - 2 * cellPadding;
    return out;
}

QList<double> TableResize::proportionalWidths(const QList<double>& widths)
{
    double sum = 0;
    for (double w : widths)
        sum += w;
    if (widths.isEmpty() || !(sum > 0))
        return {};
    QList<double> out;
    for (double w : widths)
        out << w / sum;
    return out;
}

std::optional<TableRowResize::Zone> TableRowResize::hoveredBoundary(QPointF p, const QList<BlockGeometry>& blocks)
{
    for (qsizetype bi = 0; bi < blocks.size(); ++bi) {
        const auto& b = blocks[bi];
        if (b.rowBoundaries.size() < 2 || !isMonotonic(b.rowBoundaries))
            continue;
        if (p.x() < b.frame.left() || p.x() > b.frame.right())
            continue;
        for (qsizetype k = 1; k < b.rowBoundaries.size(); ++k)
            if (std::fabs(p.y() - b.rowBoundaries[k]) <= 4)
                return Zone {int(bi), int(k)};
    }
    return std::nullopt;
}

QList<double> TableRowResize::rowHeights(const QList<double>& boundaries)
{
    QList<double> out;
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k)
        out << boundaries[k + 1] - boundaries[k];
    return out;
}

std::optional<int> TableReorderDrag::containingIndex(double position, const QList<Band>& bands, int lower, int upper)
{
    if (lower < 0 || upper - 1 < lower || upper - 1 >= bands.size())
        return std::nullopt;
    if (position < bands[lower].lower)
        return lower;
    if (position >= bands[upper - 1].upper)
        return upper - 1;
    for (int i = lower; i < upper; ++i)
        if (position >= bands[i].lower && position < bands[i].upper)
            return i;
    return std::nullopt;
}

std::optional<double> TableReorderDrag::indicatorPosition(std::optional<int> slot, int source, const QList<Band>& bands)
{
    if (!slot || *slot < 0 || *slot >= bands.size() || *slot == source)
        return std::nullopt;
    return source < *slot ? bands[*slot].upper : bands[*slot].lower;
}

} // namespace tollvane
