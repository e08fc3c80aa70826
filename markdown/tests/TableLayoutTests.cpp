#include "markdown/MarkdownText.h"
#include "markdown/TableCellWrap.h"
#include "markdown/TableGrid.h"
#include "markdown/TableLayout.h"
#include "markdown/TableMeta.h"
#include "markdown/tests/NoteLines.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

// Ten points per character, so expected widths can be worked out by hand.
double tenPerChar(QStringView text)
{
    return 10.0 * double(text.size());
}

} // namespace

TEST(TableGrid, BoundariesTable)
{
    EXPECT_EQ(TableGrid::columnBoundaries({10, 100}, 8, 40), (QList<double> {0, 56, 172}));
    EXPECT_EQ(TableGrid::clampedBoundaries({300, 300}, 432, 8, 40), (QList<double> {0, 216, 432}));
    EXPECT_EQ(TableGrid::clampedBoundaries({300, 300}, 100, 8, 40), (QList<double> {0, 316, 632}));
    EXPECT_TRUE(TableGrid::columnBoundaries({}, 8, 40).isEmpty());
    EXPECT_EQ(TableGrid::clampedBoundaries({}, 100, 8, 40), (QList<double> {0}));
    EXPECT_EQ(TableGrid::horizontalRuleYPositions({0, 30}, 55, 10), (QList<double> {-5, 25, 60}));
}

TEST(TableEditing, GridKernsBringCellsToTheirColumns)
{
    const QString line = u"| a | bb |"_qs;
    const auto kerns = TableEditing::gridContentKernOffsets(line, {0, 50, 120}, {}, tenPerChar);
    ASSERT_EQ(kerns.size(), 2);
    EXPECT_EQ(kerns[3], 50 - tenPerChar(u"| a "));
    EXPECT_EQ(kerns[8], 120 - tenPerChar(u"| a  bb ") - kerns[3]);
    EXPECT_TRUE(TableEditing::gridContentKernOffsets(u"a | b", {0}, {}, tenPerChar).isEmpty());
    EXPECT_TRUE(TableEditing::gridContentKernOffsets(u"only |", {0, 50}, {}, tenPerChar).isEmpty());
    EXPECT_EQ(TableEditing::pipePositions(u"| a \\| b |"), (std::vector<int> {0, 9}));
    EXPECT_EQ(TableEditing::columnCharacterWidths({u"ab"_qs, u"c"_qs}, {{u"abcd"_qs, u"é"_qs, u"extra"_qs}}),
        (QList<int> {4, 1}));
}

TEST(TableCellWrap, CellsWrapAtWordsAndLineBreakMarkers)
{
    auto texts = [](QStringView cell, const QList<TextRange>& lines) {
        QStringList out;
        for (const TextRange& r : lines)
            out << cell.mid(r.location, r.length).toString();
        return out;
    };
    const QString cell = u"alpha beta gamma"_qs;
    EXPECT_EQ(texts(cell, TableCellWrap::lines(cell, 100, tenPerChar)), (QStringList {u"alpha beta"_qs, u"gamma"_qs}));
    EXPECT_EQ(texts(u"a<br>b", TableCellWrap::lines(u"a<br>b", 1000, tenPerChar)), (QStringList {u"a"_qs, u"b"_qs}));
    EXPECT_EQ(texts(u"a<br>", TableCellWrap::lines(u"a<br>", 1000, tenPerChar)), (QStringList {u"a"_qs, QString()}));
    EXPECT_EQ(texts(u"  ", TableCellWrap::lines(u"  ", 5, tenPerChar)), (QStringList {u"  "_qs}));
    EXPECT_EQ(texts(u"enormous", TableCellWrap::lines(u"enormous", 20, tenPerChar)), (QStringList {u"enormous"_qs}));

    const QString row = u"| a | one two three |"_qs;
    const auto breakdown = TableCellWrap::rowBreakdown(row, {100, 40}, tenPerChar);
    EXPECT_EQ(breakdown.maxLineCount, 3);
    ASSERT_EQ(breakdown.concealRanges.size(), 1);
    EXPECT_EQ(row.mid(breakdown.concealRanges[0].location, breakdown.concealRanges[0].length), u" two three "_qs);
    const auto noPipe = TableCellWrap::rowBreakdown(u"a | b", {100, 100}, tenPerChar);
    EXPECT_EQ(noPipe.cellLines[0][0].location, 0);
}

TEST(TableMeta, ParsingTable)
{
    const auto empty = TableMeta::parse(u"<!-- tollvane:table {} -->");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TableMeta {});
    EXPECT_FALSE(TableMeta::parse(u"<!-- tollvane:table [] -->"));
    EXPECT_FALSE(TableMeta::parse(u"<!-- tollvane:table {nope} -->"));
    EXPECT_FALSE(TableMeta::parse(u"<!-- tollvane:table -->"));
    EXPECT_FALSE(TableMeta::parse(u"<!-- tollvane:table {\"columnWidths\":[\"x\"]} -->"));

    const auto indented = TableMeta::parse(u" \t<!-- tollvane:table {\"columnWidths\":[0.4,null,true]} -->  ");
    ASSERT_TRUE(indented);
    EXPECT_EQ(indented->columnWidths, (QList<std::optional<double>> {0.4, std::nullopt, 1.0}));

    const auto repaired = TableMeta::parse(u"<!-- tollvane:table {\"columnWidth\":[0.5],\"rowColours\":[\"blue\"],"
                                           u"\"headercolumn\":1,\"extra\":{\"b\":1,\"a\":2}} -->");
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->columnWidths, (QList<std::optional<double>> {0.5}));
    EXPECT_EQ(repaired->rowColors, (QList<std::optional<QString>> {u"blue"_qs}));
    EXPECT_TRUE(repaired->headerColumn);
    EXPECT_EQ(repaired->unknownFields.value(u"extra"_qs), u"{\"a\":2,\"b\":1}"_qs);

    const auto kept = TableMeta::parse(u"<!-- tollvane:table {\"columnWidth\":[0.5],\"columnWidths\":[0.2]} -->");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->columnWidths, (QList<std::optional<double>> {0.2}));
    EXPECT_TRUE(kept->unknownFields.contains(u"columnWidth"_qs));
}

TEST(TableMeta, FindingATablesComment)
{
    const QString text = noteOfLines({u"<!-- tollvane:table {\"rowHeights\":[1]} -->", u"", u"| a |", u"|---|",
        u"| 1 |", u"<!-- tollvane:table {\"rowHeights\":[2]} -->", u"| b |", u"|---|"});
    const auto lines = MarkdownText::splitLines(text);
    // A comment two lines above (blank between) is read; the one directly below table A is A's, not B's.
    EXPECT_EQ(TableMeta::adjacentCommentLineIndexAbove({2, 5}, lines), 0);
    EXPECT_EQ(TableMeta::stored({2, 5}, lines)->rowHeights, (QList<std::optional<double>> {2.0}));
    EXPECT_FALSE(TableMeta::adjacentCommentLineIndexAbove({6, 8}, lines));
    const QString farText = noteOfLines({u"<!-- tollvane:table {} -->", u"", u"", u"", u"| a |", u"|---|"});
    EXPECT_FALSE(TableMeta::adjacentCommentLineIndexAbove({4, 6}, MarkdownText::splitLines(farText)));
}

TEST(TableGeometryCache, ScansAreReusedForOneLineEditsInsideBodyRows)
{
    TableGeometryCache cache;
    QString text = noteOfLines({u"intro", u"| a | b |", u"|---|---|", u"| 1 | 2 |", u"after"});
    cache.document(text);
    cache.document(text);
    EXPECT_EQ(cache.parseCount(), 1);
    EXPECT_EQ(cache.reuseCount(), 0);

    text.replace(u"| 1 |"_qs, u"| 17 |"_qs);
    const auto doc = cache.document(text);
    EXPECT_EQ(cache.reuseCount(), 1);
    EXPECT_EQ(doc.tables[0].rows[0][0], u"17"_qs);

    text.replace(u"| a |"_qs, u"| ax |"_qs); // the header row
    cache.document(text);
    text.replace(u"intro"_qs, u"intro!"_qs); // outside every table
    cache.document(text);
    text.replace(u"| 17 | 2 |"_qs, u"| 17 | 2 |\nnew"_qs); // a newline
    cache.document(text);
    text.replace(u"| 17 | 2 |"_qs, u"no pipes"_qs); // the row no longer parses as one
    cache.document(text);
    EXPECT_EQ(cache.parseCount(), 5);
    EXPECT_EQ(cache.reuseCount(), 1);

    // Geometry survives one generation of edits, not two.
    const TableGeometryCache::BlockKey key {u"k"_qs, {}, 100};
    int measured = 0;
    auto measure = [&] {
        ++measured;
        return TableBlockGeometry {};
    };
    cache.geometry(key, measure);
    cache.document(text + u"1"_qs);
    cache.geometry(key, measure);
    EXPECT_EQ(measured, 1);
    cache.document(text + u"12"_qs);
    cache.document(text + u"123"_qs);
    cache.geometry(key, measure);
    EXPECT_EQ(measured, 2);
}

TEST(TableLayout, ShortTableFillsTheColumn)
{
    const QString text = noteOfLines({u"| a | b |", u"|---|---|", u"| 1 | 2 |"});
    const auto geometries = tableGeometries(text, 600);
    ASSERT_EQ(geometries.entries.size(), 1u);
    const TableBlockGeometry& g = geometries.entries[0].second;
    EXPECT_DOUBLE_EQ(g.boundaries.back(), 587);
    EXPECT_DOUBLE_EQ(g.centerOffset, 0);
    EXPECT_DOUBLE_EQ(g.contentWidths[0], g.contentWidths[1]);
    EXPECT_TRUE(g.kernOffsetsByBlockOffset.contains(1));
    EXPECT_TRUE(g.kernOffsetsByBlockOffset[1].isEmpty());
    EXPECT_FALSE(g.breakdownByBlockOffset.contains(1));
    EXPECT_EQ(tableCenterOffsetsByLine(text, 600).size(), 3);
    EXPECT_EQ(visibleRowLineIndices({4, 8}), (std::vector<int> {4, 6, 7}));
}

TEST(TableLayout, StoredFractionsFixColumnsAndCentreTheTable)
{
    const QString text = noteOfLines(
        {u"| a | b |", u"|---|---|", u"| 1 | 2 |", u"<!-- tollvane:table {\"columnWidths\":[0.5,0.2]} -->"});
    const auto geometries = tableGeometries(text, 600);
    const TableBlockGeometry& g = geometries.entries[0].second;
    EXPECT_DOUBLE_EQ(g.boundaries[1], 277.5 + 16);
    EXPECT_DOUBLE_EQ(g.boundaries.back(), 420.5);
    EXPECT_DOUBLE_EQ(g.centerOffset, 83.25);

    // A comment directly below wins over one directly above.
    const QString both = u"<!-- tollvane:table {\"columnWidths\":[0.1,0.1]} -->\n"_qs + text;
    EXPECT_DOUBLE_EQ(tableGeometries(both, 600).entries[0].second.boundaries.back(), 420.5);
}

TEST(TableLayout, WideTablesAreClampedToTheirLongestWords)
{
    const QString words = u"alpha beta gamma delta epsilon zeta eta theta"_qs;
    const QString text = noteOfLines({u"| a | b |", u"|---|---|"}) + u"\n| "_qs + words + u" | "_qs + words + u" |"_qs;
    const auto g = tableGeometries(text, 300).entries[0].second;
    EXPECT_NEAR(g.boundaries.back(), 287, 0.001); // shrunk to fit
    EXPECT_GE(g.contentWidths[0] + 0.001, tableCellWidthMeasurer(false)(u"epsilon"));
    EXPECT_FALSE(g.breakdownByBlockOffset[2].concealRanges.isEmpty()); // the cells wrap

    // A single word wider than the column cannot shrink: the table keeps its natural width.
    const QString wide = u"x"_qs.repeated(60);
    const QString unfit = noteOfLines({u"| a | b |", u"|---|---|"}) + u"\n| "_qs + wide + u" | short words here |"_qs;
    const auto natural = tableGeometries(unfit, 300).entries[0].second;
    EXPECT_GE(natural.contentWidths[0] + 0.001, tableCellWidthMeasurer(false)(wide));
    EXPECT_GT(natural.boundaries.back(), 287);
}

TEST(TableLayout, RowExtraHeightsFromStoredHeights)
{
    const QString text = noteOfLines(
        {u"| a |", u"|---|", u"| 1 |", u"| 2 |", u"<!-- tollvane:table {\"rowHeights\":[10,200,null]} -->"});
    const auto extras = tableRowExtraHeightsByLine(text);
    EXPECT_FALSE(extras.contains(0)); // smaller than natural
    ASSERT_TRUE(extras.contains(2));
    EXPECT_GT(extras[2], 150);
    EXPECT_FALSE(extras.contains(3));
    EXPECT_TRUE(tableRowExtraHeightsByLine(u"| a |\n|---|"_qs).isEmpty());
}

TEST(TableLayout, TabStopsOnlyWhenARestrictedLineCouldBeATableLine)
{
    const QString text = noteOfLines({u"| ab | c |", u"|---|---|", u"plain"});
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    const auto full = tableTabStopsByLine(text);
    ASSERT_EQ(full.size(), 2);
    ASSERT_EQ(full[0].size(), 2);
    EXPECT_EQ(full[0][0].position, 0);
    EXPECT_EQ(full[0][0].delimiter, QChar(u'|'));
    EXPECT_GT(full[0][1].position, 0);
    const int before = debugTableTabStopsScannedLineCount();
    EXPECT_TRUE(tableTabStopsByLine(text, QSet<int> {2}, ranges).isEmpty());
    EXPECT_EQ(debugTableTabStopsScannedLineCount(), before + 1);
    EXPECT_EQ(tableTabStopsByLine(text, QSet<int> {0}, ranges).keys(), (QList<int> {0}));
}

TEST(TableLayout, TwoNotesInTurnReuseOnlyTheTableTheyShare)
{
    const QString shared = noteOfLines({u"| s |", u"|---|", u"| 1 |"});
    const QString first = shared + u"\n\n| f |\n|---|"_qs;
    const QString second = shared + u"\n\n| g |\n|---|"_qs;
    tableGeometries(first, 500);
    const int before = tableGeometryCache().measureCount();
    tableGeometries(second, 500);
    tableGeometries(first, 500);
    EXPECT_EQ(tableGeometryCache().measureCount(), before + 2);
    EXPECT_TRUE(tableGeometries(u"no tables"_qs, 500).entries.empty());
}
