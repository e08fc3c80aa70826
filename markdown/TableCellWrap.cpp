#include "markdown/TableCellWrap.h"

#include <algorithm>

namespace tollvane {

namespace {

void wrapSegment(QStringView cell, int from, int to, double width, const TextMeasure& measure, QList<TextRange>& out)
{
    const QStringView segment = cell.mid(from, to - from);
    if (segment.isEmpty() || width <= 0 || measure(segment) <= width) {
        out.push_back(TextRange::fromBounds(from, to));
        return;
    }
    QList<TextRange> words;
    for (int i = from; i < to;) {
        while (i < to && (cell[i] == u' ' || cell[i] == u'\t'))
            ++i;
        const int start = i;
        while (i < to && cell[i] != u' ' && cell[i] != u'\t')
            ++i;
        if (i > start)
            words.push_back(TextRange::fromBounds(start, i));
    }
    if (words.isEmpty()) {
        out.push_back(TextRange::fromBounds(from, to));
        return;
    }
    int lineStart = words.front().location;
    int lineEnd = words.front().end();
    for (qsizetype w = 1; w < words.size(); ++w) {
        const TextRange word = words[w];
        if (measure(cell.mid(lineStart, word.end() - lineStart)) > width) {
            out.push_back(TextRange::fromBounds(lineStart, lineEnd));
            lineStart = word.location;
        }
        lineEnd = word.end();
    }
    out.push_back(TextRange::fromBounds(lineStart, lineEnd));
}

} // namespace

QList<TextRange> TableCellWrap::lines(QStringView cell, double columnWidth, const TextMeasure& measure)
{
    QList<TextRange> out;
    if (cell.isEmpty()) {
        out.push_back({0, 0});
        return out;
    }
    int segmentStart = 0;
    for (;;) {
        const qsizetype marker = cell.indexOf(u"<br>", segmentStart);
        const int segmentEnd = marker < 0 ? int(cell.size()) : int(marker);
        wrapSegment(cell, segmentStart, segmentEnd, columnWidth, measure, out);
        if (marker < 0)
            break;
        segmentStart = int(marker) + 4;
    }
    if (out.isEmpty())
        out.push_back({0, 0});
    return out;
}

TableCellWrap::RowBreakdown TableCellWrap::rowBreakdown(
    QStringView line, const QList<double>& widths, const TextMeasure& measure)
{
    RowBreakdown breakdown;
    const QList<TextRange> cells = TableChromeCaret::cellRanges(line);
    int maxLines = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const TextRange cell = cells[i];
        const double width = i < widths.size() ? widths[i] : 0.0;
        QList<TextRange> visual = lines(line.mid(cell.location, cell.length), width, measure);
        for (TextRange& r : visual)
            r.location += cell.location;
        if (visual.size() >= 2) {
            const TextRange conceal = TextRange::fromBounds(visual.front().end(), cell.end());
            if (!conceal.isEmpty())
                breakdown.concealRanges.push_back(conceal);
        }
        maxLines = std::max(maxLines, int(visual.size()));
        breakdown.cellLines.push_back(std::move(visual));
    }
    breakdown.maxLineCount = cells.isEmpty() ? 1 : maxLines;
    return breakdown;
}

} // namespace tollvane
