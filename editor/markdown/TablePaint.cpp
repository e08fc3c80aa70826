#include "editor/markdown/TablePaint.h"

#include "design/AccentDarkVariant.h"
#include "editor/text/LayoutManager.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"
#include "markdown/TableLayout.h"
#include "markdown/TableGrid.h"
#include "markdown/TableMeta.h"

#include <QPainter>
#include <cmath>

namespace tollvane {

namespace {

using MarkdownEditorStyle::Role;

double rowLineHeight(bool header)
{
    const FontSpec font = MarkdownEditorStyle::font(header ? Role::tableHeaderRow : Role::tableRow);
    return EditorFonts::ascender(font) - EditorFonts::descender(font) + EditorFonts::leading(font);
}

// The glyph that stands for a row: its second when it has more (the first may be a concealed pipe).
int rowGlyph(TextRange glyphs)
{
    return glyphs.length > 1 ? glyphs.location + 1 : glyphs.location;
}

bool onScreen(LayoutManager& layout, TextRange characters, TextRange drawn)
{
    const TextRange g = layout.glyphRangeForCharacterRange(characters);
    return g.location < drawn.end() && drawn.location < g.end() && g.length > 0 && drawn.length > 0;
}

QColor separatorInk(bool isDark)
{
    QColor c = EditorColorResolver::resolve(
        EditorColor::named(EditorColor::Kind::label), isDark ? ColorScheme::dark : ColorScheme::light);
    c.setAlphaF(isDark ? 0.16 : 0.1);
    return c;
}

} // namespace

bool TableGridPaint::hasColorBands() const
{
    auto any = [](const QList<std::optional<QString>>& names) {
        return std::any_of(names.begin(), names.end(), [](const auto& n) { return n.has_value(); });
    };
    return any(rowColors) || any(columnColors);
}

std::optional<TableGridRecord> TablePaint::gridRecord(const NoteBlockParser::TableLineRange& table,
    const TableBlockGeometry& geometry, const std::vector<TextRange>& lineRanges,
    const std::vector<QStringView>& lines, const std::vector<NoteBlockParser::TableLineRange>* allTables)
{
    const int n = int(lineRanges.size());
    const int lo = table.lines.lowerBound;
    const int hi = table.lines.upperBound;
    if (lo < 0 || lo >= n)
        return std::nullopt;
    const int last = std::min(n - 1, hi - 1);
    if (last < 0)
        return std::nullopt;
    TableGridRecord record;
    TableGridPaint& grid = record.grid;
    grid.blockRange = TextRange::fromBounds(lineRanges[size_t(lo)].location, lineRanges[size_t(last)].end());
    std::vector<int> rows {lo};
    for (int r = lo + 2; r < hi && r < n; ++r)
        rows.push_back(r);
    // With the text's tables at hand the comment search does not parse the text again for each table.
    std::optional<TableMeta> meta
        = allTables ? TableMeta::stored(table.lines, lines, *allTables) : TableMeta::stored(table.lines, lines);
    if (meta) {
        grid.rowColors = meta->rowColors;
        grid.columnColors = meta->columnColors;
    }
    grid.columnBoundaries = geometry.boundaries;
    for (size_t j = 0; j < rows.size(); ++j) {
        const int r = rows[j];
        const TextRange rowRange = lineRanges[size_t(r)];
        grid.rowLineRanges.push_back(rowRange);
        const auto breakdown = geometry.breakdownByBlockOffset.constFind(r - lo);
        if (r >= int(lines.size()) || breakdown == geometry.breakdownByBlockOffset.constEnd()) {
            grid.rowExtraHeights.push_back(0);
            continue;
        }
        const bool header = r == lo;
        const double lineHeight = rowLineHeight(header);
        const double natural = lineHeight + 10 + (header ? 6 : 0);
        double extra = 0;
        if (meta && qsizetype(j) < meta->rowHeights.size() && meta->rowHeights[qsizetype(j)]
            && std::isfinite(*meta->rowHeights[qsizetype(j)]))
            extra = std::max(0.0, *meta->rowHeights[qsizetype(j)] - natural);
        grid.rowExtraHeights.push_back(extra + lineHeight * std::max(breakdown->maxLineCount - 1, 0));
        const QStringView rowText = lines[size_t(r)];
        for (qsizetype k = 0; k < breakdown->cellLines.size(); ++k) {
            const auto& cell = breakdown->cellLines[k];
            if (cell.size() <= 1 || k >= geometry.boundaries.size())
                continue;
            const double columnX = geometry.boundaries[k] + 8;
            const double columnWidth = k < geometry.contentWidths.size() ? geometry.contentWidths[k] : 0;
            for (qsizetype l = 1; l < cell.size(); ++l) {
                const TextRange segment = cell[l];
                record.overflow.push_back({grid.blockRange, rowRange, columnX, columnWidth, int(l),
                    rowText.mid(segment.location, segment.length).toString(), header,
                    TextRange(segment.location + rowRange.location, segment.length)});
            }
        }
    }
    return record;
}

std::vector<TableGridRecord> TablePaint::gridRecords(
    const QString& text, double columnWidth, const std::vector<TextRange>& lineRanges)
{
    std::vector<TableGridRecord> out;
    if (!text.contains(u'|'))
        return out;
    const auto tables = MarkdownEditorStyle::tableGeometries(text, columnWidth);
    std::vector<NoteBlockParser::TableLineRange> all;
    for (const auto& entry : tables.entries)
        all.push_back(entry.first);
    for (const auto& [table, geometry] : tables.entries)
        if (auto record = gridRecord(table, geometry, lineRanges, tables.lines, &all))
            out.push_back(std::move(*record));
    return out;
}

std::optional<TableRowGeometry> TablePaint::rowGeometry(LayoutManager& layout, const TableGridPaint& grid)
{
    TableRowGeometry g;
    QList<double> tops;
    const int n = int(grid.rowLineRanges.size());
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(grid.rowLineRanges[size_t(i)]);
        if (glyphs.length == 0)
            continue;
        any = true;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(rowGlyph(glyphs));
        tops.push_back(used.top());
        g.rowTopYs.push_back(used.top());
        g.gridLeftX = used.left();
        g.lastRowBottomY = layout.boundingRectForGlyphRange(glyphs).bottom();
        if (i == 0)
            g.headerRect = used;
        if (i == n - 1 && int(grid.rowExtraHeights.size()) >= n)
            g.lastRowBottomY += grid.rowExtraHeights[size_t(n - 1)];
    }
    if (!any)
        return std::nullopt;
    g.bandYs = TableGrid::horizontalRuleYPositions(tops, g.lastRowBottomY, 10);
    return g;
}

std::optional<QColor> TablePaint::tableColor(const QString& name, bool isDark)
{
    static const std::pair<const char16_t*, quint32> colours[] = {{u"gray", 0x787878}, {u"brown", 0x9F6B53},
        {u"orange", 0xD9730D}, {u"yellow", 0xCB912F}, {u"green", 0x448361}, {u"blue", 0x337EA9},
        {u"purple", 0x9065B0}, {u"pink", 0xC14C8A}, {u"red", 0xD44C47}};
    for (const auto& [n, hex] : colours)
        if (name == QStringView(n)) {
            QColor c(QRgb(isDark ? AccentDarkVariant::pastel(hex) : hex));
            c.setAlphaF(isDark ? 0.18 : 0.12);
            return c;
        }
    return std::nullopt;
}

std::vector<TableFill> TablePaint::gridFills(const TableGridPaint& grid, const TableRowGeometry& g)
{
    std::vector<TableFill> out;
    if (g.bandYs.isEmpty() || grid.columnBoundaries.size() < 2)
        return out;
    const double w = grid.columnBoundaries.back();
    const double top = g.bandYs.front();
    const double bottom = g.bandYs.back();
    out.push_back({TableFill::Kind::plate, QRectF(g.gridLeftX, top, w, bottom - top), {}});
    if (grid.hasColorBands() && g.bandYs.size() >= 2) {
        auto named = [](const QList<std::optional<QString>>& names, qsizetype i) -> std::optional<QString> {
            if (i < names.size() && names[i] && tableColor(*names[i], false))
                return names[i];
            return std::nullopt;
        };
        const qsizetype rows = std::min(g.bandYs.size() - 1, qsizetype(grid.rowLineRanges.size()));
        for (qsizetype i = 0; i < rows; ++i) {
            const double y = g.bandYs[i];
            const double h = g.bandYs[i + 1] - y;
            for (qsizetype j = 0; j + 1 < grid.columnBoundaries.size(); ++j) {
                auto name = named(grid.rowColors, i);
                if (!name)
                    name = named(grid.columnColors, j);
                if (!name)
                    continue;
                out.push_back({TableFill::Kind::colorBand,
                    QRectF(g.gridLeftX + grid.columnBoundaries[j], y,
                        grid.columnBoundaries[j + 1] - grid.columnBoundaries[j], h),
                    *name});
            }
        }
    }
    if (g.headerRect && g.bandYs.size() >= 2)
        out.push_back({TableFill::Kind::headerTint, QRectF(g.gridLeftX, g.bandYs[0], w, g.bandYs[1] - g.bandYs[0]), {}});
    for (double y : g.bandYs)
        out.push_back({TableFill::Kind::rule, QRectF(g.gridLeftX, y - 0.5, w, 1), {}});
    for (double x : grid.columnBoundaries)
        out.push_back({TableFill::Kind::rule, QRectF(g.gridLeftX + x - 0.5, top, 1, bottom - top), {}});
    return out;
}

void TablePaint::paintGrids(QPainter& painter, LayoutManager& layout, const std::vector<TableGridPaint>& grids,
    TextRange glyphs, const QPointF& origin, bool isDark)
{
    for (const auto& grid : grids) {
        if (grid.rowLineRanges.empty() || grid.columnBoundaries.size() < 2 || !onScreen(layout, grid.blockRange, glyphs))
            continue;
        const auto geometry = rowGeometry(layout, grid);
        if (!geometry)
            continue;
        for (const TableFill& fill : gridFills(grid, *geometry)) {
            QColor colour;
            switch (fill.kind) {
            case TableFill::Kind::plate:
                colour = isDark ? QColor(255, 255, 255) : QColor(0, 0, 0);
                colour.setAlphaF(isDark ? 0.06 : 0.045);
                break;
            case TableFill::Kind::colorBand:
                colour = *tableColor(fill.colorName, isDark);
                break;
            case TableFill::Kind::headerTint:
                colour = isDark ? QColor(0xFF, 0xFD, 0xF7) : QColor(0x14, 0x14, 0x14);
                colour.setAlphaF(0.045);
                break;
            case TableFill::Kind::rule:
                colour = separatorInk(isDark);
                break;
            }
            painter.fillRect(fill.rect.translated(origin), colour);
        }
    }
}

std::vector<std::pair<QRectF, TableCellOverflowPaint>> TablePaint::overflowHitItems(
    LayoutManager& layout, const std::vector<TableCellOverflowPaint>& overflows)
{
    std::vector<std::pair<QRectF, TableCellOverflowPaint>> out;
    for (const auto& item : overflows) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(item.rowLineRange);
        if (glyphs.length == 0)
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(rowGlyph(glyphs));
        const double lh = rowLineHeight(item.isHeaderRow);
        out.push_back({QRectF(used.left() + item.columnX, used.top() + lh * item.lineOffset, item.columnWidth, lh), item});
    }
    return out;
}

std::vector<QRectF> TablePaint::overflowSelectionRects(
    LayoutManager& layout, const std::vector<TableCellOverflowPaint>& overflows, TextRange selection)
{
    std::vector<QRectF> out;
    if (selection.length == 0)
        return out;
    for (const auto& item : overflows) {
        const TextRange in = selection.intersection(item.characterRange);
        const TextRange glyphs = layout.glyphRangeForCharacterRange(item.rowLineRange);
        if (in.length == 0 || glyphs.length == 0)
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(rowGlyph(glyphs));
        const double lh = rowLineHeight(item.isHeaderRow);
        const int size = int(item.text.size());
        const int start = std::min(size, in.location - item.characterRange.location);
        const int end = std::min(size, in.end() - item.characterRange.location);
        const auto measure = MarkdownEditorStyle::tableCellWidthMeasurer(item.isHeaderRow);
        const double w0 = measure(QStringView(item.text).left(start));
        const double w1 = measure(QStringView(item.text).left(end));
        if (w0 < w1)
            out.push_back(QRectF(used.left() + item.columnX + w0, used.top() + lh * item.lineOffset, w1 - w0, lh));
    }
    return out;
}

void TablePaint::paintOverflow(QPainter& painter, LayoutManager& layout,
    const std::vector<TableCellOverflowPaint>& overflows, TextRange glyphs, const QPointF& origin, bool isDark)
{
    if (overflows.empty())
        return;
    const QColor ink = EditorColorResolver::resolve(
        EditorColor::named(EditorColor::Kind::label), isDark ? ColorScheme::dark : ColorScheme::light);
    const QFont regular = EditorFonts::font(FontSpec::system(16));
    const QFont semibold = EditorFonts::font(FontSpec::system(16, FontSpec::Weight::semibold));
    painter.save();
    painter.setPen(ink);
    for (const auto& [rect, item] : overflowHitItems(layout, overflows)) {
        if (!onScreen(layout, item.blockRange, glyphs))
            continue;
        const QFont& font = item.isHeaderRow ? semibold : regular;
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        painter.drawText(QPointF(rect.left(), rect.top() + metrics.ascent()) + origin, item.text);
    }
    painter.restore();
}

} // namespace tollvane
