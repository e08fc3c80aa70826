#include "editor/tables/TableHover.h"

#include "markdown/TableGrid.h"

#include <algorithm>

namespace tollvane {

QList<Band> TableChromeGeometry::extendedRowBands(const QList<Band>& rows)
{
    if (rows.size() < 2)
        return rows;
    QList<Band> out = rows;
    for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
        const double mid = (rows[i].upper + rows[i + 1].lower) / 2;
        out[i].upper = mid;
        out[i + 1].lower = mid;
    }
    return out;
}

std::optional<TableHover::BlockGeometry> TableChromeGeometry::buildBlockGeometry(
    const QList<QRectF>& rows, const QList<double>& boundaries, std::optional<double> lastRowBottomY)
{
    if (rows.isEmpty() || boundaries.size() < 2)
        return std::nullopt;
    const double x0 = rows.first().left();
    double top = rows.first().top();
    double bottom = rows.first().bottom();
    QList<Band> bands;
    QList<double> tops;
    for (const QRectF& r : rows) {
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
        bands << Band {r.top(), r.bottom()};
        tops << r.top();
    }
    TableHover::BlockGeometry g;
    g.frame = QRectF(x0, top, boundaries.last(), bottom - top);
    g.rowYBands = extendedRowBands(bands);
    for (qsizetype k = 0; k + 1 < boundaries.size(); ++k)
        g.columnXBands << Band {x0 + boundaries[k], x0 + boundaries[k + 1]};
    g.rowRuleYs = TableGrid::horizontalRuleYPositions(tops, lastRowBottomY.value_or(bottom), 10);
    return g;
}

QRectF TableChromeGeometry::clamped(const QRectF& rect, const QRectF& c)
{
    if (c.width() <= 0 || c.height() <= 0)
        return rect;
    const double x = std::min(std::max(rect.x(), c.left()), std::max(c.left(), c.right() - rect.width()));
    const double y = std::min(std::max(rect.y(), c.top()), std::max(c.top(), c.bottom() - rect.height()));
    return QRectF(x, y, rect.width(), rect.height());
}

namespace {

double lastRule(const TableHover::BlockGeometry& b)
{
    return b.rowRuleYs.isEmpty() ? b.frame.bottom() + 5 : b.rowRuleYs.last();
}

bool halfOpenContains(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

QRectF TableHover::addRowBarRect(const BlockGeometry& b)
{
    return QRectF(b.frame.left(), lastRule(b) + 5, b.frame.width() + 8, 14);
}

QRectF TableHover::addColumnBarRect(const BlockGeometry& b)
{
    return QRectF(b.frame.right(), b.frame.top(), 8, std::max(0.0, lastRule(b) + 5 + 14 - b.frame.top()));
}

TableHover::Zone TableHover::decide(QPointF p, const QList<BlockGeometry>& blocks)
{
    for (qsizetype bi = 0; bi < blocks.size(); ++bi) {
        const BlockGeometry& b = blocks[bi];
        const double x0 = b.frame.left();
        const double top = b.frame.top();
        if (p.x() >= x0 - 20 && p.x() < x0) {
            for (qsizetype r = 0; r < b.rowYBands.size(); ++r)
                if (p.y() >= b.rowYBands[r].lower && p.y() < b.rowYBands[r].upper)
                    return {Zone::Kind::rowHandle, int(bi), int(r)};
        }
        if (p.y() >= top - 20 && p.y() < top) {
            for (qsizetype c = 0; c < b.columnXBands.size(); ++c)
                if (p.x() >= b.columnXBands[c].lower && p.x() < b.columnXBands[c].upper)
                    return {Zone::Kind::columnHandle, int(bi), int(c)};
        }
        if (halfOpenContains(addRowBarRect(b), p))
            return {Zone::Kind::addRowBar, int(bi), 0};
        if (halfOpenContains(addColumnBarRect(b), p))
            return {Zone::Kind::addColumnBar, int(bi), 0};
    }
    return Zone::none();
}

double TableChromePresentation::opacity(const State& state, const QDateTime& now, double duration)
{
    using K = State::Kind;
    const double t = duration > 0 ? state.since.msecsTo(now) / 1000.0 / duration : 1.0;
    switch (state.kind) {
    case K::hidden: return 0;
    case K::visible: return 1;
    case K::appearing: return std::clamp(t, 0.0, 1.0);
    case K::disappearing: return t >= 0 ? 1 - std::min(t, 1.0) : 1;
    }
    return 0;
}

} // namespace tollvane
