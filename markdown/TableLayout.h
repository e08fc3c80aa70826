#pragma once
#include "markdown/TableGeometryCache.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QTextOption>
#include <optional>
#include <utility>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// The one table scan and geometry cache that every editor shares.
TableGeometryCache& tableGeometryCache();

struct TableGeometries {
    std::vector<QStringView> lines; // views into the cache's copy of the text, valid until its next scan
    std::vector<std::pair<NoteBlockParser::TableLineRange, TableBlockGeometry>> entries;
};

// Geometry of every table of a text in an editor column, each measured once per distinct table block.
TableGeometries tableGeometries(const QString& text, double columnWidth);
// The width of a text in the header (semibold) or body cell font.
TextMeasure tableCellWidthMeasurer(bool isHeader);

QMap<int, QMap<int, double>> tableGridKernOffsetsByLine(const QString& text, double columnWidth);
QMap<int, TableCellWrap::RowBreakdown> tableRowBreakdownByLine(const QString& text, double columnWidth);
QMap<int, double> tableCenterOffsetsByLine(const QString& text, double columnWidth);
QMap<int, double> tableRowExtraHeightsByLine(const QString& text);
// Left tab stops per column of the monospaced cell text, each ended by "|".
QMap<int, QList<QTextOption::Tab>> tableTabStopsByLine(const QString& text,
    const std::optional<QSet<int>>& restrictToLines = std::nullopt,
    const std::optional<std::vector<TextRange>>& lineRanges = std::nullopt);
// The header line and the body rows (the delimiter row left out).
std::vector<int> visibleRowLineIndices(LineRange tableLines);

// Diagnostics: lines visited by `tableTabStopsByLine`.
int debugTableTabStopsScannedLineCount();

} // namespace MarkdownEditorStyle

} // namespace tollvane
