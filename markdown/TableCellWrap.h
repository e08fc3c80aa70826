#pragma once
#include "foundation/TextRange.h"
#include "markdown/TableEditing.h"

#include <QList>
#include <QStringView>

namespace tollvane {

// How each cell of a table row breaks into visual lines inside its column.
struct TableCellWrap {
    struct RowBreakdown {
        QList<QList<TextRange>> cellLines; // per cell, its visual lines relative to the row line
        QList<TextRange> concealRanges; // for every cell of two or more lines: end of its first line to cell end
        int maxLineCount = 1;
        bool operator==(const RowBreakdown&) const = default;
    };

    // The visual lines of one cell's text (at least one), relative to the cell text. A column width of 0 or
    // less means no wrapping; "<br>" always breaks.
    static QList<TextRange> lines(QStringView cell, double columnWidth, const TextMeasure& measure);
    static RowBreakdown rowBreakdown(
        QStringView line, const QList<double>& columnContentWidths, const TextMeasure& measure);
};

} // namespace tollvane
