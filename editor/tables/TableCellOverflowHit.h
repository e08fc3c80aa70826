#pragma once
#include "markdown/TableEditing.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace tollvane {

// The painted overflow text of wrapped cells, made clickable: which item holds an offset, and which
// character boundary a click lands on.
struct TableCellOverflowHit {
    struct Item {
        QRectF rect;
        QString text;
        bool isHeaderRow = false;
        int characterRangeStart = 0;
    };
    static std::optional<Item> item(int offset, const QList<Item>& items);
    static int nearestBoundary(const QString& text, double x, const TextMeasure& measure);
    // The caret drawn inside an overflow line: after the measured text before the caret (semibold in the header
    // row), as tall as the line. None when no item holds the caret. Item rects are in container coordinates;
    // `containerOrigin` maps them into the view.
    static std::optional<QRectF> caretRect(
        const QList<Item>& items, int caretLocation, const QRectF& platformRect, QPointF containerOrigin);
};

} // namespace tollvane
