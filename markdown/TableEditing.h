#pragma once
#include "foundation/TextRange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

namespace tollvane {

// A function from a text to its drawn width in points, supplied by the caller.
using TextMeasure = std::function<double(QStringView)>;

// The row-line scanners of pipe tables that the layout shares with the table editor. Offsets are UTF-16,
// relative to the line.
struct TableEditing {
    // Every pipe not escaped by a backslash (a backslash skips the character after it), leading and trailing
    // pipes included.
    static std::vector<int> pipePositions(QStringView line);
    // Per column, the largest character count among the header cell and the rows' cells.
    static QList<int> columnCharacterWidths(const QList<QString>& header, const QList<QList<QString>>& rows);
    // Per character offset, the extra advance that brings each cell's text to its column boundary.
    static QMap<int, double> gridContentKernOffsets(QStringView line, const QList<double>& columnBoundaries,
        const QList<TextRange>& additionalConcealedRanges, const TextMeasure& measure);
};

struct TableChromeCaret {
    // The cells of a row line; only its very first and last characters are tested for a pipe.
    static QList<TextRange> cellRanges(QStringView line);
};

} // namespace tollvane
