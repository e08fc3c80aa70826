#include "markdown/TableEditing.h"

#include "markdown/MarkdownText.h"

#include <algorithm>

namespace tollvane {

std::vector<int> TableEditing::pipePositions(QStringView line)
{
    std::vector<int> pipes;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\') {
            ++i;
            continue;
        }
        if (line[i] == u'|')
            pipes.push_back(int(i));
    }
    return pipes;
}

QList<int> TableEditing::columnCharacterWidths(const QList<QString>& header, const QList<QList<QString>>& rows)
{
    QList<int> widths;
    for (const QString& cell : header)
        widths.push_back(MarkdownText::characterCount(cell));
    for (const QList<QString>& row : rows)
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], MarkdownText::characterCount(row[c]));
    return widths;
}

QMap<int, double> TableEditing::gridContentKernOffsets(QStringView line, const QList<double>& boundaries,
    const QList<TextRange>& additionalConcealedRanges, const TextMeasure& measure)
{
    QMap<int, double> kerns;
    const std::vector<int> pipes = pipePositions(line);
    if (boundaries.size() < 2 || pipes.size() < 2)
        return kerns;
    const int length = int(line.size());
    std::vector<bool> concealed(size_t(length), false);
    for (int p : pipes)
        concealed[size_t(p)] = true;
    for (const TextRange& range : additionalConcealedRanges)
        for (int o = std::max(0, range.location); o < std::min(length, range.end()); ++o)
            concealed[size_t(o)] = true;

    // The visible prefix up to each pipe is measured piece by piece (the visible text since the previous
    // pipe added to the width so far), so a row costs one pass over its characters.
    double prefixWidth = 0;
    int measuredUpTo = 0;
    double previous = 0;
    for (size_t k = 1; k < pipes.size() && qsizetype(k) < boundaries.size(); ++k) {
        const int pipe = pipes[k];
        QString visible;
        for (int o = measuredUpTo; o <= pipe; ++o)
            if (o == 0 || !concealed[size_t(o)])
                visible += line[o];
        prefixWidth += measure(visible);
        measuredUpTo = pipe + 1;
        const double cumulative = boundaries[qsizetype(k)] - prefixWidth;
        int key = pipe - 1;
        for (int o = pipe - 1; o >= 0; --o) {
            if (!concealed[size_t(o)]) {
                key = o;
                break;
            }
        }
        // Two pipes can share a key (an empty cell); the kerns then add up rather than replace each other,
        // so the text still reaches every boundary.
        kerns[key] += cumulative - previous;
        previous = cumulative;
    }
    return kerns;
}

QList<TextRange> TableChromeCaret::cellRanges(QStringView line)
{
    QList<TextRange> cells;
    int start = 0;
    int end = int(line.size());
    if (end > 0 && line[0] == u'|')
        start = 1;
    if (end > start && line[end - 1] == u'|')
        --end;
    int cellStart = start;
    for (int i = start; i < end; ++i) {
        if (line[i] == u'\\') {
            ++i;
            continue;
        }
        if (line[i] == u'|') {
            cells.push_back(TextRange::fromBounds(cellStart, i));
            cellStart = i + 1;
        }
    }
    cells.push_back(TextRange::fromBounds(cellStart, std::max(cellStart, end)));
    return cells;
}

} // namespace tollvane
