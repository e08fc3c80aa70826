#pragma once
#include "foundation/TextRange.h"
#include "markdown/TableGeometryCache.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace tollvane {

class LayoutManager;

// One pipe table drawn as a grid around its text.
struct TableGridPaint {
    TextRange blockRange;
    std::vector<TextRange> rowLineRanges; // header first; the separator line is no row
    QList<double> columnBoundaries; // from the grid's left edge; n + 1 for n columns
    std::vector<double> rowExtraHeights;
    QList<std::optional<QString>> rowColors;
    QList<std::optional<QString>> columnColors;
    bool hasColorBands() const;
    bool operator==(const TableGridPaint&) const = default;
};

// One continuation line of a cell wider than its column, drawn below the row's own line.
struct TableCellOverflowPaint {
    TextRange blockRange;
    TextRange rowLineRange;
    double columnX = 0; // relative to the row's line fragment
    double columnWidth = 0;
    int lineOffset = 0; // visual line of the row, 0 the row's own
    QString text;
    bool isHeaderRow = false;
    TextRange characterRange;
    bool operator==(const TableCellOverflowPaint&) const = default;
};

struct TableGridRecord {
    TableGridPaint grid;
    std::vector<TableCellOverflowPaint> overflow;
    bool operator==(const TableGridRecord&) const = default;
};

// Where a grid's rows lie, container coordinates.
struct TableRowGeometry {
    std::vector<double> rowTopYs;
    double lastRowBottomY = 0;
    double gridLeftX = 0;
    std::optional<QRectF> headerRect;
    QList<double> bandYs; // one rule per row 5 above its top, then one 5 below the last row
};

// A filled rectangle of the table painters, container coordinates; a value for tests.
struct TableFill {
    enum class Kind : quint8 { plate, colorBand, headerTint, rule };
    Kind kind = Kind::plate;
    QRectF rect;
    QString colorName; // colour bands only
    bool operator==(const TableFill&) const = default;
};

struct TablePaint {
    // The grid record of one table over the text's lines, or none when its first line is outside them.
    static std::optional<TableGridRecord> gridRecord(const NoteBlockParser::TableLineRange& table,
        const TableBlockGeometry& geometry, const std::vector<TextRange>& lineRanges,
        const std::vector<QStringView>& lines, const std::vector<NoteBlockParser::TableLineRange>* allTables = nullptr);
    // Every table of a text in a column, in text order.
    static std::vector<TableGridRecord> gridRecords(
        const QString& text, double columnWidth, const std::vector<TextRange>& lineRanges);

    static std::optional<TableRowGeometry> rowGeometry(LayoutManager& layout, const TableGridPaint& grid);
    // The fills of one grid in painting order: plate, colour bands, header tint, rules.
    static std::vector<TableFill> gridFills(const TableGridPaint& grid, const TableRowGeometry& geometry);
    // A colour name a cell band shows ("default" and unknown names show none); its light hex.
    static std::optional<QColor> tableColor(const QString& name, bool isDark);

    // Each continuation line whose row has glyphs, with its rect (container coordinates).
    static std::vector<std::pair<QRectF, TableCellOverflowPaint>> overflowHitItems(
        LayoutManager& layout, const std::vector<TableCellOverflowPaint>& overflows);
    // The highlight of a selection inside the continuation lines, container coordinates.
    static std::vector<QRectF> overflowSelectionRects(
        LayoutManager& layout, const std::vector<TableCellOverflowPaint>& overflows, TextRange selection);

    static void paintGrids(QPainter& painter, LayoutManager& layout, const std::vector<TableGridPaint>& grids,
        TextRange glyphs, const QPointF& origin, bool isDark);
    static void paintOverflow(QPainter& painter, LayoutManager& layout,
        const std::vector<TableCellOverflowPaint>& overflows, TextRange glyphs, const QPointF& origin, bool isDark);
};

} // namespace tollvane
