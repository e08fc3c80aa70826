#include "CaretText.h"
#include "editor/tables/TableActions.h"
#include "editor/tables/TableMetaWriter.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using RA = TableActions::RowAction;
using CA = TableActions::ColumnAction;

namespace {

QString applied(const QString& text, const std::optional<TableEdit>& edit)
{
    if (!edit)
        return u"<none>"_qs;
    QString out = text;
    out.replace(edit->range.location, edit->range.length, edit->replacement);
    return edit->caret ? markCaret(out, *edit->caret) : out;
}

QString comment(const TableMeta& meta)
{
    return *TableMetaWriter::serialize(meta);
}

TableMeta colours(QList<std::optional<QString>> rows)
{
    TableMeta m;
    m.rowColors = std::move(rows);
    return m;
}

const QString table = u"| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |"_qs;

} // namespace

TEST(TableActions, RowActions)
{
    const QString text = u"intro\n"_qs + table + u'\n' + comment(colours({std::nullopt, u"red"_qs, u"blue"_qs}))
        + u"\nafter"_qs;
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::insertAbove, 0, 1).edit),
        u"intro\n| a | b |\n| - | - |\n| ‸| |\n| 1 | 2 |\n| 3 | 4 |\n"_qs
            + comment(colours({std::nullopt, std::nullopt, u"red"_qs, u"blue"_qs})) + u"\nafter"_qs);
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::remove, 0, 1).edit),
        u"intro\n| a | b |\n| - | - |\n| ‸3 | 4 |\n"_qs + comment(colours({std::nullopt, u"blue"_qs})) + u"\nafter"_qs);
    // Deleting the last of several rows puts the caret in the new last row.
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::remove, 0, 2).edit),
        u"intro\n| a | b |\n| - | - |\n| ‸1 | 2 |\n"_qs + comment(colours({std::nullopt, u"red"_qs})) + u"\nafter"_qs);
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::duplicate, 0, 0).edit),
        u"intro\n| a | b |\n| - | - |\n| ‸a | b |\n| 1 | 2 |\n| 3 | 4 |\n"_qs
            + comment(colours({std::nullopt, std::nullopt, u"red"_qs, u"blue"_qs})) + u"\nafter"_qs);
    // Clearing writes no metadata: the comment stays byte for byte.
    const QString odd = u"| a |\n| - |\n| 1 |\n<!-- tollvane:table {\"rowColors\": [null,\"red\"], \"x\":1} -->"_qs;
    EXPECT_EQ(applied(odd, TableActions::rowAction(odd, RA::clear, 0, 1).edit),
        u"| a |\n| - |\n| ‸|\n<!-- tollvane:table {\"rowColors\": [null,\"red\"], \"x\":1} -->");
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::insertAbove, 0, 0).edit), u"<none>");
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::remove, 3, 1).edit), u"<none>");
}

TEST(TableActions, DeletingTheLastRowOrColumnDeletesTheTable)
{
    const QString one = u"x\n| a |\n| - |\n| 1 |"_qs;
    EXPECT_EQ(TableActions::rowAction(one, RA::remove, 0, 1).deleteWholeTable, (LineRange {1, 4}));
    EXPECT_EQ(TableActions::columnAction(one, CA::remove, 0, 0, 0).deleteWholeTable, (LineRange {1, 4}));
}

TEST(TableActions, CommentAboveMovesBelow)
{
    const QString text = comment(colours({u"red"_qs})) + u"\n\n"_qs + table + u"\nafter"_qs;
    EXPECT_EQ(applied(text, TableActions::rowAction(text, RA::insertBelow, 0, 2).edit),
        u"\n| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n| ‸| |\n"_qs + comment(colours({u"red"_qs, std::nullopt}))
            + u"\nafter"_qs);
}

TEST(TableActions, ColumnActionsKeepTheCaretRowAndWidths)
{
    TableMeta widths;
    widths.columnWidths = {0.25, 0.75};
    const QString text = table + u'\n' + comment(widths);
    TableMeta after = widths;
    after.columnWidths = {0.25, std::nullopt, 0.75};
    const int caretInRow3 = int(text.indexOf(u"3 |"));
    EXPECT_EQ(applied(text, TableActions::columnAction(text, CA::insertRight, 0, 0, caretInRow3).edit),
        u"| a | | b |\n| - | --- | - |\n| 1 | | 2 |\n| 3 | ‸| 4 |\n"_qs + comment(after));
    EXPECT_EQ(applied(text, TableActions::columnAction(text, CA::insertLeft, 0, 0, int(text.size())).edit).left(6),
        u"| ‸| a");
    after.columnWidths = {0.25, 0.25, 0.75};
    EXPECT_EQ(applied(text, TableActions::columnAction(text, CA::duplicate, 0, 0, 0).edit),
        u"| a | ‸a | b |\n| - | - | - |\n| 1 | 1 | 2 |\n| 3 | 3 | 4 |\n"_qs + comment(after));
}

TEST(TableActions, CaretCountsUtf16Units)
{
    const QString text = u"😀😀\n| 漢 | 😀 |\n| - | - |\n| x | y |"_qs;
    EXPECT_EQ(applied(text, TableActions::appendRow(text, 0)), u"😀😀\n| 漢 | 😀 |\n| - | - |\n| x | y |\n| ‸| |");
    EXPECT_EQ(applied(text, TableActions::appendColumn(text, 0)),
        u"😀😀\n| 漢 | 😀 | ‸|\n| - | - | --- |\n| x | y | |");
}

TEST(TableActions, MovesCarryTheirMetadata)
{
    TableMeta meta;
    meta.rowColors = {std::nullopt, u"red"_qs};
    meta.columnWidths = {0.4, 0.6};
    const QString text = table + u'\n' + comment(meta);
    TableMeta rowMoved = meta;
    rowMoved.rowColors = {std::nullopt, std::nullopt, u"red"_qs};
    EXPECT_EQ(applied(text, TableActions::move(text, TableReorderDrag::Axis::row, 0, 1, 2)),
        u"| a | b |\n| - | - |\n| 3 | 4 |\n| ‸1 | 2 |\n"_qs + comment(rowMoved));
    TableMeta columnMoved = meta;
    columnMoved.columnWidths = {0.6, 0.4};
    EXPECT_EQ(applied(text, TableActions::move(text, TableReorderDrag::Axis::column, 0, 0, 1)),
        u"| b | ‸a |\n| - | - |\n| 2 | 1 |\n| 4 | 3 |\n"_qs + comment(columnMoved));
    EXPECT_FALSE(TableActions::move(text, TableReorderDrag::Axis::row, 0, 1, 0)); // never above the header
    EXPECT_FALSE(TableActions::move(text, TableReorderDrag::Axis::column, 0, 0, -1));
    EXPECT_EQ(TableMetaMoves::moved<double>(0, 3, {0.5, 0.5}, 4), (QList<std::optional<double>> {0.5, std::nullopt, std::nullopt, 0.5}));
    EXPECT_EQ(TableMetaMoves::moved<double>(3, 0, {0.5, 0.5}, 4), (QList<std::optional<double>> {std::nullopt, 0.5, 0.5}));
    EXPECT_TRUE(TableMetaMoves::moved<double>(0, 1, {}, 4).isEmpty());
}

TEST(TableActions, ResizeCommits)
{
    const QString text = table + u"\nafter"_qs;
    TableMeta widths;
    widths.columnWidths = {40.0 / 140, 100.0 / 140};
    EXPECT_EQ(applied(text, TableActions::commitTableResize(text, 0, {0, 56, 172})),
        table + u'\n' + comment(widths) + u"\nafter"_qs);
    EXPECT_FALSE(TableActions::commitTableResize(text, 0, {0, 16, 32}));

    // The second body row was dragged 20 points taller; the others get their base heights.
    TableMeta heights;
    heights.rowHeights = {40.0, 30.0, 50.0};
    EXPECT_EQ(applied(text, TableActions::commitTableRowResize(text, 0, {0, 40, 70, 100}, {0, 40, 70, 120}, 40, 30)),
        table + u'\n' + comment(heights) + u"\nafter"_qs);
    EXPECT_FALSE(TableActions::commitTableRowResize(text, 0, {0, 40}, {0, 40, 70}, 40, 30));

    EXPECT_EQ(TableResizeDrag::updatedColumnBoundaries({0, 100, 200}, 1, 10), (QList<double> {0, 56, 200}));
    EXPECT_EQ(TableResizeDrag::updatedColumnBoundaries({0, 60, 100}, 1, 10), (QList<double> {0, 60, 100}));
    EXPECT_FALSE(TableResizeDrag::updatedColumnBoundaries({0, 100, 200}, 2, 10));
    EXPECT_EQ(TableResizeDrag::updatedRowBoundaries({0, 30, 60}, 1, 5), (QList<double> {0, 24, 54}));
}
