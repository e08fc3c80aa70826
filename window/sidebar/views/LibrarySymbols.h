#pragma once
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

class QWidget;

namespace tollvane::LibrarySymbols {

// The list's glyphs as strokes in a box: "mic", "video", "checkmark.square", "note.text", "iphone", "folder",
// "clock", "rectangle.3.group", "arrow.up.arrow.down", "tag"; anything else a small dot.
void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color);

// A fixed `points`-square widget that draws one glyph, for a symbol beside a control.
QWidget* view(const QString& name, double points, const QColor& color, QWidget* parent = nullptr);

} // namespace tollvane::LibrarySymbols
