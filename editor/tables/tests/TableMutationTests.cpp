#include "editor/tables/TableMutation.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(TableMutation, SplitAndReassemble)
{
    const auto parts = TableMutation::lineParts(u"  | a | b |  ");
    EXPECT_EQ(parts, (TableMutation::LineParts {u"  "_qs, {u" a "_qs, u" b "_qs}, u"  "_qs}));
    EXPECT_EQ(TableMutation::reassemble(parts), u"  | a | b |  ");
    EXPECT_EQ(TableMutation::reassemble(TableMutation::lineParts(u"a | b")), u"|a | b|");
    // An escaped pipe stays in its cell, also as the last character.
    EXPECT_EQ(TableMutation::lineParts(u"| a \\| b |").cells, (QStringList {u" a \\| b "_qs}));
    EXPECT_EQ(TableMutation::lineParts(u"| a | b\\|").cells, (QStringList {u" a "_qs, u" b\\|"_qs}));
    // A cell ending in a backslash must not escape the pipe written after it.
    EXPECT_EQ(TableMutation::reassemble({u""_qs, {u" a\\"_qs, u"b"_qs}, u""_qs}), u"| a\\ |b|");
    EXPECT_EQ(TableMutation::affixedEmptyRowLine(3, u"\t| x |"), u"\t| | | |");
    EXPECT_EQ(TableMutation::affixedEmptyRowLine(0, u"| x |"), u"");
}

namespace {
const QStringList table3 {u"| h0 | h1 | h2 |"_qs, u"| --- | :-: | --: |"_qs, u"| a | b | c |"_qs, u"| d |"_qs};
}

TEST(TableMutation, Rows)
{
    const QStringList indented {u"  | a | b |"_qs, u"  | - | - |"_qs, u"  | 1 | 2 |"_qs};
    auto out = TableMutation::insertRowBelow(0, indented);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines, (QStringList {indented[0], indented[1], u"  | | |"_qs, indented[2]}));
    EXPECT_EQ(std::pair(out->caretRow, out->caretColumn), std::pair(1, 0));
    out = TableMutation::insertRowBelow(1, indented);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines.last(), u"  | | |");
    EXPECT_FALSE(TableMutation::insertRowBelow(2, indented));
    EXPECT_FALSE(TableMutation::insertRowBelow(-1, indented));

    out = TableMutation::clearRow(0, indented);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines[0], u"  | | |");
    EXPECT_EQ(out->caretRow, 0);
}

TEST(TableMutation, Columns)
{
    auto out = TableMutation::insertColumnRight(2, table3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines,
        (QStringList {u"| h0 | h1 | h2 | |"_qs, u"| --- | :-: | --: | --- |"_qs, u"| a | b | c | |"_qs, u"| d | |"_qs}));
    EXPECT_EQ(out->caretColumn, 3);
    out = TableMutation::insertColumnLeft(0, table3, 7);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines[0], u"| | h0 | h1 | h2 |");
    EXPECT_EQ(out->caretRow, 2); // clamped to the last body row

    out = TableMutation::moveColumn(0, 2, table3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines,
        (QStringList {u"| h1 | h2 | h0 |"_qs, u"| :-: | --: | --- |"_qs, u"| b | c | a |"_qs, u"| d |"_qs}));
    EXPECT_EQ(out->caretColumn, 2);
    EXPECT_FALSE(TableMutation::moveColumn(1, 1, table3));
    EXPECT_FALSE(TableMutation::moveColumn(0, 3, table3));

    // The short row "| d |" has no cell 1: duplicate, clear, delete leave it as it is.
    out = TableMutation::duplicateColumn(1, table3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines[1], u"| --- | :-: | :-: | --: |");
    EXPECT_EQ(out->lines[3], u"| d |");
    out = TableMutation::clearColumn(1, table3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines, (QStringList {u"| h0 | | h2 |"_qs, table3[1], u"| a | | c |"_qs, u"| d |"_qs}));
    out = TableMutation::deleteColumn(2, table3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->lines[0], u"| h0 | h1 |");
    EXPECT_EQ(out->caretColumn, 1);
    EXPECT_FALSE(TableMutation::deleteColumn(0, {u"| a |"_qs, u"| - |"_qs}));
}

TEST(TableMetaSplice, InsertedRowsAndColumnsShiftTheLists)
{
    TableMeta meta;
    meta.rowColors = {std::nullopt, u"blue"_qs};
    meta.columnWidths = {0.5, 0.5};
    const TableMeta below = TableMetaSplice::afterInsertRowBelow(0, meta);
    EXPECT_EQ(below.rowColors, (QList<std::optional<QString>> {std::nullopt, std::nullopt, u"blue"_qs}));
    EXPECT_TRUE(below.rowHeights.isEmpty());
    EXPECT_EQ(below.columnWidths, meta.columnWidths);
    EXPECT_EQ(TableMetaSplice::afterInsertRowAbove(9, meta).rowColors.size(), 3);
    EXPECT_EQ(TableMetaSplice::afterInsertColumnLeft(-2, meta).columnWidths,
        (QList<std::optional<double>> {std::nullopt, 0.5, 0.5}));
    EXPECT_EQ(TableMetaSplice::afterInsertColumnRight(1, meta).columnWidths,
        (QList<std::optional<double>> {0.5, 0.5, std::nullopt}));
    EXPECT_EQ(TableMetaSplice::afterInsertColumnRight(1, TableMeta {}), TableMeta {});
}
