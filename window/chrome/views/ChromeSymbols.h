#pragma once
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace tollvane::ChromeSymbols {

// The few symbols the chrome draws, as strokes in a box: "xmark", "plus", "chevron.down", "magnifyingglass",
// "square.and.pencil", "checkmark", "mic", "stop.fill", "video", "sidebar.leading"; anything else a dot.
void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color, double pointSize);

} // namespace tollvane::ChromeSymbols
