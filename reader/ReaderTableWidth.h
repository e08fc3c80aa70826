#pragma once
#include <QList>
#include <QString>

namespace tollvane {

// The width arithmetic of the reader's tables: columns sized from their measured text, widened evenly to fill
// the column, narrowed toward each column's widest word when they do not fit. Cell text is the system font at
// 16 points, semibold in the header.
struct ReaderTableWidth {
    static constexpr double cellPadding = 12;
    static constexpr double cellPaddingVertical = 8;
    static constexpr double minimumColumnContentWidth = 64;

    static double natural(const QList<QString>& header, const QList<QList<QString>>& rows);
    static QList<double> resolvedBoundaries(
        const QList<QString>& header, const QList<QList<QString>>& rows, double availableWidth);
    static QList<double> columnContentWidths(const QList<double>& boundaries);

    static QList<double> measuredWidths(const QList<QString>& header, const QList<QList<QString>>& rows);
    static QList<double> widestWords(const QList<QString>& header, const QList<QList<QString>>& rows);
    static double measure(const QString& text, bool isHeader);
    // Note links shown as their text: "[[a]]" reads "a"; an unclosed "[[" stays.
    static QString reduceNoteLinks(const QString& text);
};

} // namespace tollvane
