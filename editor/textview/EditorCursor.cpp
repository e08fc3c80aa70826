#include "editor/textview/EditorCursor.h"

#include "editor/blocks/BlockChromeIconZone.h"
#include "editor/tables/TableResize.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>

namespace tollvane::EditorCursor {

namespace {
bool anyContains(const std::vector<QRectF>& rects, QPointF point)
{
    return std::any_of(rects.begin(), rects.end(), [&](const QRectF& r) { return r.contains(point); });
}
} // namespace

Kind resolve(QPointF point, const Zones& zones)
{
    if (anyContains(zones.menuFrames, point))
        return Kind::pointingHand;
    if (zones.blockChromeOverlayFrame) {
        if (BlockChromeIconZone::rect(BlockChromeIconZone::Icon::plus, *zones.blockChromeOverlayFrame).contains(point))
            return Kind::pointingHand;
        if (BlockChromeIconZone::rect(BlockChromeIconZone::Icon::handle, *zones.blockChromeOverlayFrame).contains(point))
            return Kind::openHand;
    }
    QList<TableResize::BlockGeometry> columns;
    QList<TableRowResize::BlockGeometry> rows;
    for (const auto& table : zones.tables) {
        TableResize::BlockGeometry c{table.frame, {}};
        for (const Band& band : table.columnXBands)
            c.columnBoundaries.append(band.lower);
        if (!table.columnXBands.isEmpty())
            c.columnBoundaries.append(table.columnXBands.last().upper);
        columns.append(c);
        rows.append({table.frame, table.rowRuleYs});
    }
    if (TableResize::hoveredBoundary(point, columns))
        return Kind::resizeLeftRight;
    if (TableRowResize::hoveredBoundary(point, rows))
        return Kind::resizeUpDown;
    if (TableHover::decide(point, zones.tables).kind != TableHover::Zone::Kind::none)
        return Kind::pointingHand;
    for (const auto* rects : {&zones.checkboxRects, &zones.wikilinkRects, &zones.linkRects, &zones.calloutIconRects,
             &zones.toggleChevronRects})
        if (anyContains(*rects, point))
            return Kind::pointingHand;
    if (zones.columnRect) {
        const QRectF& column = *zones.columnRect;
        if (point.y() >= column.top() && point.y() <= column.bottom()
            && (point.x() < column.left() || point.x() > column.right()))
            return Kind::arrow;
    }
    return Kind::iBeam;
}

Qt::CursorShape shape(Kind kind)
{
    switch (kind) {
    case Kind::iBeam:
        return Qt::IBeamCursor;
    case Kind::pointingHand:
        return Qt::PointingHandCursor;
    case Kind::openHand:
        return Qt::OpenHandCursor;
    case Kind::resizeLeftRight:
        return Qt::SizeHorCursor;
    case Kind::resizeUpDown:
        return Qt::SizeVerCursor;
    case Kind::arrow:
        return Qt::ArrowCursor;
    }
    return Qt::IBeamCursor;
}

bool isManagedCursorApplied(const QWidget& widget)
{
    // The shape belongs to the editor's own viewport, so the gutter's arrow is ours to put back too; nothing
    // resets a widget's cursor behind our back.
    switch (widget.cursor().shape()) {
    case Qt::ArrowCursor:
    case Qt::PointingHandCursor:
    case Qt::OpenHandCursor:
    case Qt::SizeHorCursor:
    case Qt::SizeVerCursor:
        return true;
    default:
        return false;
    }
}

void apply(QWidget& widget, Kind kind)
{
    if (kind != Kind::iBeam) {
        if (widget.cursor().shape() != shape(kind))
            widget.setCursor(shape(kind));
        return;
    }
    if (isManagedCursorApplied(widget))
        widget.setCursor(Qt::IBeamCursor);
}

} // namespace tollvane::EditorCursor
