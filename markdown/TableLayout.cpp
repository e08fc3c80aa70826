#include "markdown/TableLayout.h"

#include "design/FontResolution.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/TableEditing.h"
#include "markdown/TableGrid.h"
#include "markdown/TableMeta.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>
#include <memory>

namespace tollvane {

namespace MarkdownEditorStyle {

namespace {

constexpr double kCellPadding = 8;
constexpr double kMinimumContent = 40;
constexpr double kHorizontalInset = 13;

int g_tabStopsScanned = 0;

FontSpec headerFont()
{
    return FontSpec::system(16, FontSpec::Weight::semibold);
}

FontSpec bodyFont()
{
    return FontSpec::system(16);
}

QList<double> wordMinimums(
    const NoteBlockParser::TableLineRange& table, const TextMeasure& header, const TextMeasure& body)
{
    const qsizetype n = table.header.size();
    QList<double> minimums(n, 0.0);
    auto widen = [&](qsizetype column, const QString& cell, const TextMeasure& measure) {
        for (const QString& segment : cell.split(u"<br>"_qs)) {
            qsizetype i = 0;
            while (i < segment.size()) {
                while (i < segment.size() && segment[i].isSpace())
                    ++i;
                const qsizetype start = i;
                while (i < segment.size() && !segment[i].isSpace())
                    ++i;
                if (i > start)
                    minimums[column] = std::max(minimums[column], measure(QStringView(segment).mid(start, i - start)));
            }
        }
    };
    for (qsizetype c = 0; c < n; ++c)
        widen(c, table.header[c], header);
    for (const auto& row : table.rows)
        for (qsizetype c = 0; c < n && c < row.size(); ++c)
            widen(c, row[c], body);
    return minimums;
}

QList<double> runningSums(const QList<double>& widths)
{
    QList<double> boundaries {0};
    double sum = 0;
    for (double w : widths) {
        sum += w;
        boundaries.push_back(sum);
    }
    return boundaries;
}

TableBlockGeometry measureTable(const NoteBlockParser::TableLineRange& table, const std::vector<QStringView>& lines,
    const QList<std::optional<double>>& fractions, double available)
{
    const TextMeasure header = tableCellWidthMeasurer(true);
    const TextMeasure body = tableCellWidthMeasurer(false);
    const qsizetype n = table.header.size();

    QList<double> measured;
    for (const QString& cell : table.header)
        measured.push_back(header(cell));
    for (const auto& row : table.rows)
        for (qsizetype c = 0; c < n && c < row.size(); ++c)
            measured[c] = std::max(measured[c], body(row[c]));

    QList<std::optional<double>> fixed(n);
    const double usable = available - 2 * kCellPadding * double(n);
    bool anyFixed = false;
    if (n > 0 && usable > 0) {
        for (qsizetype c = 0; c < n; ++c) {
            if (c < fractions.size() && fractions[c]) {
                fixed[c] = usable * *fractions[c];
                anyFixed = true;
            }
        }
    }

    QList<double> boundaries;
    if (anyFixed) {
        QList<double> widths;
        for (qsizetype c = 0; c < n; ++c)
            widths.push_back((fixed[c] ? *fixed[c] : std::max(kMinimumContent, measured[c])) + 2 * kCellPadding);
        boundaries = runningSums(widths);
    } else {
        boundaries = TableGrid::columnBoundaries(measured, kCellPadding, kMinimumContent);
        const double total = boundaries.isEmpty() ? 0 : boundaries.back();
        if (total > 0 && available > total) {
            QList<double> widths;
            for (qsizetype c = 0; c < n; ++c)
                widths.push_back(
                    std::max(kMinimumContent, measured[c]) + (available - total) / double(n) + 2 * kCellPadding);
            boundaries = runningSums(widths);
        } else if (total > 0 && available < total) {
            boundaries = TableGrid::clampedBoundaries(
                measured, available, kCellPadding, kMinimumContent, wordMinimums(table, header, body));
        }
    }

    TableBlockGeometry geometry;
    geometry.boundaries = boundaries;
    for (qsizetype b = 1; b < boundaries.size(); ++b)
        geometry.contentWidths.push_back(boundaries[b] - boundaries[b - 1] - 2 * kCellPadding);
    const double totalWidth = boundaries.isEmpty() ? 0 : boundaries.back();
    for (int line = table.lines.lowerBound; line < table.lines.upperBound; ++line) {
        if (line < 0 || line >= int(lines.size()))
            continue;
        const int r = line - table.lines.lowerBound;
        if (r == 1) {
            geometry.kernOffsetsByBlockOffset.insert(1, {});
            continue;
        }
        const TextMeasure& measure = r == 0 ? header : body;
        const QStringView text = lines[size_t(line)];
        TableCellWrap::RowBreakdown breakdown = TableCellWrap::rowBreakdown(text, geometry.contentWidths, measure);
        geometry.kernOffsetsByBlockOffset.insert(
            r, TableEditing::gridContentKernOffsets(text, boundaries, breakdown.concealRanges, measure));
        geometry.breakdownByBlockOffset.insert(r, std::move(breakdown));
    }
    geometry.centerOffset = std::max(0.0, (available - totalWidth) * 0.5);
    return geometry;
}

QList<std::optional<double>> storedFractions(const NoteBlockParser::TableLineRange& table,
    const std::vector<QStringView>& lines, const std::vector<NoteBlockParser::TableLineRange>& tables)
{
    if (const auto meta = TableMeta::stored(table.lines, lines, tables))
        return meta->columnWidths;
    return {};
}

QMap<int, QList<QTextOption::Tab>> tabStopsFull(const QString& text)
{
    QMap<int, QList<QTextOption::Tab>> stops;
    const auto document = tableGeometryCache().document(text);
    if (document.tables.empty())
        return stops;
    const double space = FontResolution::width(u" "_qs, EditorFonts::font(FontSpec::monospaced(16)), 9.890625);
    for (const auto& table : document.tables) {
        const QList<int> widths = TableEditing::columnCharacterWidths(table.header, table.rows);
        QList<QTextOption::Tab> tabs;
        if (space > 0) {
            double location = 0;
            for (int w : widths) {
                tabs.push_back(QTextOption::Tab(location, QTextOption::LeftTab, u'|'));
                location += space * (w + 2);
            }
        }
        for (int line = table.lines.lowerBound; line < table.lines.upperBound; ++line)
            stops.insert(line, tabs);
    }
    return stops;
}

} // namespace

TableGeometryCache& tableGeometryCache()
{
    static TableGeometryCache cache;
    return cache;
}

TextMeasure tableCellWidthMeasurer(bool isHeader)
{
    auto metrics = std::make_shared<QFontMetricsF>(EditorFonts::font(isHeader ? headerFont() : bodyFont()));
    return [metrics](QStringView text) { return metrics->horizontalAdvance(text.toString()); };
}

TableGeometries tableGeometries(const QString& text, double columnWidth)
{
    TableGeometryCache& cache = tableGeometryCache();
    const auto document = cache.document(text);
    TableGeometries result {document.lines, {}};
    if (document.tables.empty())
        return result;
    const double available = std::max(0.0, columnWidth - kHorizontalInset);
    for (const auto& table : document.tables) {
        QStringList own;
        for (int line = table.lines.lowerBound; line < table.lines.upperBound; ++line)
            if (line >= 0 && line < int(document.lines.size()))
                own << document.lines[size_t(line)].toString();
        const QList<std::optional<double>> fractions = storedFractions(table, document.lines, document.tables);
        const TableGeometryCache::BlockKey key {own.join(u'\n'), fractions, available};
        const TableBlockGeometry& geometry
            = cache.geometry(key, [&] { return measureTable(table, document.lines, fractions, available); });
        result.entries.emplace_back(table, geometry);
    }
    return result;
}

QMap<int, QMap<int, double>> tableGridKernOffsetsByLine(const QString& text, double columnWidth)
{
    QMap<int, QMap<int, double>> byLine;
    for (const auto& [table, geometry] : tableGeometries(text, columnWidth).entries)
        for (auto it = geometry.kernOffsetsByBlockOffset.begin(); it != geometry.kernOffsetsByBlockOffset.end(); ++it)
            byLine.insert(table.lines.lowerBound + it.key(), it.value());
    return byLine;
}

QMap<int, TableCellWrap::RowBreakdown> tableRowBreakdownByLine(const QString& text, double columnWidth)
{
    QMap<int, TableCellWrap::RowBreakdown> byLine;
    for (const auto& [table, geometry] : tableGeometries(text, columnWidth).entries)
        for (auto it = geometry.breakdownByBlockOffset.begin(); it != geometry.breakdownByBlockOffset.end(); ++it)
            byLine.insert(table.lines.lowerBound + it.key(), it.value());
    return byLine;
}

QMap<int, double> tableCenterOffsetsByLine(const QString& text, double columnWidth)
{
    QMap<int, double> byLine;
    for (const auto& [table, geometry] : tableGeometries(text, columnWidth).entries)
        for (int line = table.lines.lowerBound; line < table.lines.upperBound; ++line)
            byLine.insert(line, geometry.centerOffset);
    return byLine;
}

QMap<int, double> tableRowExtraHeightsByLine(const QString& text)
{
    QMap<int, double> extras;
    if (!text.contains(TableMeta::commentPrefix))
        return extras;
    const auto document = tableGeometryCache().document(text);
    for (const auto& table : document.tables) {
        const auto meta = TableMeta::stored(table.lines, document.lines, document.tables);
        if (!meta || meta->rowHeights.isEmpty())
            continue;
        const std::vector<int> rows = visibleRowLineIndices(table.lines);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (qsizetype(i) >= meta->rowHeights.size() || !meta->rowHeights[qsizetype(i)])
                continue;
            const double stored = *meta->rowHeights[qsizetype(i)];
            const FontSpec font = i == 0 ? headerFont() : bodyFont();
            const double natural = EditorFonts::ascender(font) - EditorFonts::descender(font)
                + EditorFonts::leading(font) + 10 + (i == 0 ? 6 : 0);
            const double extra = stored - natural;
            if (std::isfinite(stored) && extra > 0)
                extras.insert(rows[i], extra);
        }
    }
    return extras;
}

QMap<int, QList<QTextOption::Tab>> tableTabStopsByLine(const QString& text,
    const std::optional<QSet<int>>& restrictToLines, const std::optional<std::vector<TextRange>>& lineRanges)
{
    if (!restrictToLines) {
        g_tabStopsScanned += text.isEmpty() ? 1 : int(text.count(u'\n')) + 1;
        return tabStopsFull(text);
    }
    bool needed = false;
    for (int line : *restrictToLines) {
        ++g_tabStopsScanned;
        if (!lineRanges || line < 0 || line >= int(lineRanges->size())) {
            needed = true;
            continue;
        }
        const TextRange range = (*lineRanges)[size_t(line)];
        if (range.location < 0 || range.end() > text.size()) {
            needed = true;
            continue;
        }
        if (QStringView(text).mid(range.location, range.length).contains(u'|'))
            needed = true;
    }
    QMap<int, QList<QTextOption::Tab>> result;
    if (!needed)
        return result;
    const auto full = tabStopsFull(text);
    for (int line : *restrictToLines)
        if (full.contains(line))
            result.insert(line, full.value(line));
    return result;
}

std::vector<int> visibleRowLineIndices(LineRange tableLines)
{
    std::vector<int> rows;
    if (tableLines.isEmpty())
        return rows;
    rows.push_back(tableLines.lowerBound);
    for (int line = tableLines.lowerBound + 2; line < tableLines.upperBound; ++line)
        rows.push_back(line);
    return rows;
}

int debugTableTabStopsScannedLineCount()
{
    return g_tabStopsScanned;
}

} // namespace MarkdownEditorStyle

} // namespace tollvane
