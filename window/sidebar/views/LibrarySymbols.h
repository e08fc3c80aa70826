#pragma once
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace tollvane::LibrarySymbols {

// The list's glyphs as strokes in a box: "mic", "video", "checkmark.square", "note.text", "iphone", "folder",
// "clock", "rectangle.3.group", "arrow.up.arrow.down"; anything else a small dot.
void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color);

} // namespace tollvane::LibrarySymbols
