#pragma once
#include "design/ColorScheme.h"
#include "editor/markdown/ChromeGeometry.h"

class QPainter;
class QFont;

namespace tollvane {

// Draws placed chrome with QPainter: plates and bars under the text, markers and rules over it. Markers are
// our own vector drawings. `origin` is where the container's (0, 0) lies in the painter.
struct ChromePainter {
    static void paint(QPainter& painter, const std::vector<ChromeShape>& shapes, const QPointF& origin,
        ColorScheme scheme, bool background, const QFont& font);
};

} // namespace tollvane
