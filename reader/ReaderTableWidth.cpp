#include "reader/ReaderTableWidth.h"

#include "markdown/EditorFonts.h"
#include "markdown/TableGrid.h"

#include <QRegularExpression>
#include <algorithm>

namespace tollvane {

QString ReaderTableWidth::reduceNoteLinks(const QString& text)
{
    QString t = text;
    for (;;) {
        const qsizetype open = t.indexOf(u"[["_qs);
        if (open < 0)
            return t;
        const qsizetype close = t.indexOf(u"]]"_qs, open + 2);
        if (close < 0)
            return t;
        t = t.left(open) + t.mid(open + 2, close - open - 2) + t.mid(close + 2);
    }
}

double ReaderTableWidth::measure(const QString& text, bool isHeader)
{
    const FontSpec spec = FontSpec::system(16, isHeader ? FontSpec::Weight::semibold : FontSpec::Weight::regular);
    return EditorFonts::width(reduceNoteLinks(text), spec, 8);
}

QList<double> ReaderTableWidth::measuredWidths(const QList<QString>& header, const QList<QList<QString>>& rows)
{
    QList<double> widths;
    for (const QString& cell : header)
        widths.push_back(measure(cell, true));
    for (const auto& row : rows)
        for (int c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], measure(row[c], false));
    return widths;
}

QList<double> ReaderTableWidth::widestWords(const QList<QString>& header, const QList<QList<QString>>& rows)
{
    QList<double> widest(header.size(), 0.0);
    auto visit = [&](const QString& cell, int column, bool isHeader) {
        for (const QString& piece : cell.split(u"<br>"_qs))
            for (const QString& word : piece.split(QRegularExpression(u"[ \t]"_qs), Qt::SkipEmptyParts)) {
                const FontSpec spec
                    = FontSpec::system(16, isHeader ? FontSpec::Weight::semibold : FontSpec::Weight::regular);
                widest[column] = std::max(widest[column], EditorFonts::width(reduceNoteLinks(word), spec, 8));
            }
    };
    for (int c = 0; c < header.size(); ++c)
        visit(header[c], c, true);
    for (const auto& row : rows)
        for (int c = 0; c < row.size() && c < header.size(); ++c)
            visit(row[c], c, false);
    return widest;
}

double ReaderTableWidth::natural(const QList<QString>& header, const QList<QList<QString>>& rows)
{
    if (header.isEmpty())
        return 0;
    const QList<double> b = TableGrid::columnBoundaries(measuredWidths(header, rows), cellPadding, minimumColumnContentWidth);
    return b.isEmpty() ? 0 : b.last();
}

QList<double> ReaderTableWidth::resolvedBoundaries(
    const QList<QString>& header, const QList<QList<QString>>& rows, double w)
{
    const QList<double> measured = measuredWidths(header, rows);
    const QList<double> b = TableGrid::columnBoundaries(measured, cellPadding, minimumColumnContentWidth);
    if (b.isEmpty() || b.last() <= 0)
        return b;
    const double t = b.last();
    if (w > t) {
        const double extra = (w - t) / measured.size();
        QList<double> spread {0};
        double x = 0;
        for (double m : measured) {
            x += 2 * cellPadding + std::max(minimumColumnContentWidth, m) + extra;
            spread.push_back(x);
        }
        spread.last() = w;
        return spread;
    }
    if (w < t)
        return TableGrid::clampedBoundaries(
            measured, w, cellPadding, minimumColumnContentWidth, widestWords(header, rows));
    return b;
}

QList<double> ReaderTableWidth::columnContentWidths(const QList<double>& boundaries)
{
    QList<double> widths;
    for (int i = 1; i < boundaries.size(); ++i)
        widths.push_back(boundaries[i] - boundaries[i - 1] - 2 * cellPadding);
    return widths;
}

} // namespace tollvane
