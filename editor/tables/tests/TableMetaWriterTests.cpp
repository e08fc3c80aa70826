#include "editor/tables/TableMetaWriter.h"

#include "markdown/MarkdownText.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString object(const TableMeta& meta)
{
    const auto line = TableMetaWriter::serialize(meta);
    if (!line)
        return u"<none>"_qs;
    EXPECT_TRUE(line->startsWith(TableMeta::commentPrefix));
    EXPECT_TRUE(line->endsWith(u" -->"));
    return line->mid(20, line->size() - 24);
}

} // namespace

TEST(TableMetaWriter, NothingStoredWritesNoLine)
{
    EXPECT_FALSE(TableMetaWriter::serialize(TableMeta {}));
    TableMeta meta;
    meta.headerColumn = true;
    EXPECT_EQ(object(meta),
        u"{\"columnWidths\":[],\"rowHeights\":[],\"rowColors\":[],\"columnColors\":[],\"headerColumn\":true}");
}

TEST(TableMetaWriter, WidthsAndColoursInTheFixedOrder)
{
    TableMeta meta;
    meta.columnWidths = {0.4, 0.6};
    meta.rowColors = {std::nullopt, u"blue"_qs};
    EXPECT_EQ(object(meta),
        u"{\"columnWidths\":[0.4,0.6],\"rowHeights\":[],\"rowColors\":[null,\"blue\"],\"columnColors\":[],"
        "\"headerColumn\":false}");
}

TEST(TableMetaWriter, NumberSpelling)
{
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {{0.333333, u"0.3333"}, {44.0, u"44"}, {12.50, u"12.5"}, {0.25, u"0.25"}, {-3, u"-3"},
        {-0.0, u"0"}, {0.00001, u"0"}, {-0.00001, u"0"}, {1e16, u"10000000000000000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TableMetaWriter::jsonNumber(c.value), QString::fromUtf16(c.text)) << c.value;
    }
}

// A width that is not a number would otherwise be written "nan" and make the whole comment unreadable.
TEST(TableMetaWriter, NonFiniteNumberIsWrittenAsNullSoTheLineStaysReadable)
{
    TableMeta meta;
    meta.columnWidths = {std::numeric_limits<double>::quiet_NaN(), 0.5};
    meta.rowColors = {u"red"_qs};
    const auto line = TableMetaWriter::serialize(meta);
    ASSERT_TRUE(line);
    const auto back = TableMeta::parse(*line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->columnWidths, (QList<std::optional<double>> {std::nullopt, 0.5}));
    EXPECT_EQ(back->rowColors, meta.rowColors);
}

TEST(TableMetaWriter, StringEscapes)
{
    EXPECT_EQ(TableMetaWriter::jsonString(u"a\tb\nc\"d\\e\rf/é"), u"\"a\\tb\\nc\\\"d\\\\e\\u000df/é\"");
}

TEST(TableMetaWriter, UnknownMembersSurviveSortedAndCompact)
{
    const QString line = u"<!-- tollvane:table {\"zeta\":{\"b\":1,\"a\":[1, 2]},\"alpha\":\"x/y\",\"columnWidths\":[0.5,0.5]} -->"_qs;
    const auto meta = TableMeta::parse(line);
    ASSERT_TRUE(meta);
    EXPECT_EQ(object(*meta),
        u"{\"columnWidths\":[0.5,0.5],\"rowHeights\":[],\"rowColors\":[],\"columnColors\":[],\"headerColumn\":false,"
        "\"alpha\":\"x/y\",\"zeta\":{\"a\":[1,2],\"b\":1}}");
    // A second round trip changes nothing.
    EXPECT_EQ(TableMeta::parse(*TableMetaWriter::serialize(*meta)), meta);
}

TEST(TableMetaWriter, RoundTripOfEveryField)
{
    TableMeta meta;
    meta.columnWidths = {0.25, std::nullopt, 0.75};
    meta.rowHeights = {44.0, std::nullopt, 12.5};
    meta.rowColors = {std::nullopt, u"green"_qs};
    meta.columnColors = {u"gray"_qs};
    meta.headerColumn = true;
    EXPECT_EQ(TableMeta::parse(*TableMetaWriter::serialize(meta)), meta);
}

TEST(TableMetaWriteRange, PlansForEveryCommentPlacement)
{
    const QString text = u"<!-- tollvane:table {} -->\n\n| a |\n| --- |\n| 1 |\n<!-- tollvane:table {} -->"_qs;
    const auto lines = MarkdownText::splitLines(text);
    const LineRange table {2, 5};
    EXPECT_EQ(TableMetaWriteRange::plan(table, std::nullopt, lines), (TableMetaWriteRange::Plan {2, 4, {}}));
    EXPECT_EQ(TableMetaWriteRange::plan(table, 5, lines), (TableMetaWriteRange::Plan {2, 5, {}}));
    EXPECT_EQ(TableMetaWriteRange::plan(table, 0, lines), (TableMetaWriteRange::Plan {0, 4, {u""_qs}}));
}

TEST(TableMetaWriteRange, RewriteMovesACommentFromAboveToBelow)
{
    const QString text = u"intro\n<!-- tollvane:table {\"rowColors\":[\"red\"]} -->\nkept\n| a |\n| --- |\n| 1 |\nafter"_qs;
    TableMeta meta;
    meta.rowColors = {u"red"_qs};
    const auto splice = TableMetaWriteRange::rewrite(text, {3, 6}, {u"| a |"_qs, u"| --- |"_qs, u"| 2 |"_qs}, meta);
    QString result = text;
    result.replace(splice.range.location, splice.range.length, splice.replacement);
    EXPECT_EQ(result,
        u"intro\nkept\n| a |\n| --- |\n| 2 |\n"_qs + *TableMetaWriter::serialize(meta) + u"\nafter"_qs);
    EXPECT_EQ(result.mid(splice.tableStartOffset, 5), u"| a |");
}

TEST(TableMetaWriteRange, RewriteWithEmptyMetadataDropsTheComment)
{
    const QString text = u"| a |\n| --- |\n| 1 |\n<!-- tollvane:table {\"headerColumn\":true} -->\nafter"_qs;
    const auto splice = TableMetaWriteRange::rewrite(text, {0, 3}, {u"| a |"_qs, u"| --- |"_qs, u"| 1 |"_qs}, {});
    QString result = text;
    result.replace(splice.range.location, splice.range.length, splice.replacement);
    EXPECT_EQ(result, u"| a |\n| --- |\n| 1 |\nafter");
}

TEST(TableMetaWriter, StoredRowHeights)
{
    const QString text = u"| a |\n| --- |\n| 1 |\n<!-- tollvane:table {\"rowHeights\":[30,null]} -->"_qs;
    const auto lines = MarkdownText::splitLines(text);
    EXPECT_EQ(TableMetaWriter::storedRowHeights({0, 3}, lines), (QList<std::optional<double>> {30.0, std::nullopt}));
    const QString bare = u"| a |\n| --- |\n| 1 |"_qs;
    EXPECT_TRUE(TableMetaWriter::storedRowHeights({0, 3}, MarkdownText::splitLines(bare)).isEmpty());
}
