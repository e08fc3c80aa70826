#pragma once
#include "editor/tables/TableHover.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <Qt>
#include <optional>
#include <vector>

class QWidget;

namespace tollvane {

// The pointer shape for the point under the mouse, from the editor's hot areas at that moment.
namespace EditorCursor {

enum class Kind { iBeam, pointingHand, openHand, resizeLeftRight, resizeUpDown, arrow };

// The hot areas in view coordinates, rebuilt by the editor for every mouse move.
struct Zones {
    std::optional<QRectF> blockChromeOverlayFrame;
    QList<TableHover::BlockGeometry> tables;
    std::vector<QRectF> checkboxRects;
    std::vector<QRectF> wikilinkRects;
    std::vector<QRectF> linkRects;
    std::vector<QRectF> toggleChevronRects;
    std::vector<QRectF> calloutIconRects;
    std::vector<QRectF> menuFrames;
    std::optional<QRectF> columnRect;
    bool operator==(const Zones&) const = default;
};

Kind resolve(QPointF point, const Zones& zones);
Qt::CursorShape shape(Kind kind);
// True when the widget shows a shape the editor set and must put back to the I-beam.
bool isManagedCursorApplied(const QWidget& widget);
// Sets the shape for the point on the widget; the I-beam only replaces a shape the editor set itself.
void apply(QWidget& widget, Kind kind);

} // namespace EditorCursor

} // namespace tollvane
