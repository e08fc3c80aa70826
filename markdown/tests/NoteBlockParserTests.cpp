#include "markdown/NoteBlockParser.h"

#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace tollvane;
using B = NoteBlock;

namespace {

QString lines(std::initializer_list<const char*> parts)
{
    QStringList list;
    for (const char* p : parts)
        list << QString::fromUtf8(p);
    return list.join(u'\n');
}

std::vector<NoteBlock> parse(const QString& text)
{
    return NoteBlockParser::parse(text);
}

} // namespace

TEST(NoteBlockParser, EmptyTextIsOneSpaceBlock)
{
    const auto parsed = NoteBlockParser::parseWithLineRanges(u"");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].block, NoteBlock(B::Space {}));
    EXPECT_EQ(parsed[0].lineRange, (LineRange {0, 1}));
    EXPECT_EQ(parse(u"a\n"_qs), (std::vector<NoteBlock> {B::Para {u"a"_qs}, B::Space {}}));
}

TEST(NoteBlockParser, SingleLineRulesTable)
{
    struct Case {
        const char* line;
        NoteBlock block;
    };
    const Case cases[] = {
        {"# Title", B::H1 {u"Title"_qs}},
        {"## Two", B::H2 {u"Two"_qs}},
        {"### Three", B::H3 {u"Three"_qs}},
        {"##  Title", B::H2 {u" Title"_qs}},
        {"#### Deep", B::Para {u"#### Deep"_qs}},
        {"#Title", B::Para {u"#Title"_qs}},
        {"- item", B::Bullet {u"item"_qs}},
        {"* item", B::Bullet {u"item"_qs}},
        {"+ item", B::Para {u"+ item"_qs}},
        {"- - -", B::Bullet {u"- -"_qs}},
        {"-", B::Para {u"-"_qs}},
        {">", B::Para {u">"_qs}},
        {"> quoted", B::Quote {u"quoted"_qs}},
        {"---", B::Divider {}},
        {"***", B::Divider {}},
        {"___", B::Divider {}},
        {"--", B::Para {u"--"_qs}},
        {"2) two", B::Ordered {2, u"two"_qs}},
        {"3. milk", B::Ordered {3, u"milk"_qs}},
        {"007. x", B::Ordered {7, u"x"_qs}},
        {"3.milk", B::Para {u"3.milk"_qs}},
        {"3.", B::Para {u"3."_qs}},
        {"1.5 kg", B::Para {u"1.5 kg"_qs}},
        {"99999999999999999999. big", B::Para {u"99999999999999999999. big"_qs}},
        {"![[photo.JPG]]", B::Image {u"photo.JPG"_qs}},
        {"![[notes.pdf]]", B::Attachment {u"notes.pdf"_qs}},
        {"![[a.png|200]]", B::Attachment {u"a.png|200"_qs}},
        {"see ![[photo.png]]", B::Para {u"see ![[photo.png]]"_qs}},
        {"![[]]", B::Para {u"![[]]"_qs}},
        {"<!-- tollvane:table {} -->", B::Space {}},
        {"<!-- session: 2026-12-19-0930-ab12 -->", B::Space {}},
        {"<!-- session: a --> said", B::Para {u"<!-- session: a --> said"_qs}},
        {"   ", B::Space {}},
        {"  indented para  ", B::Para {u"indented para"_qs}},
        {"- [x]done", B::Todo {true, u"done"_qs, 0, std::nullopt}},
        {"- [-] dropped ❌ 2025-03-14", B::Bullet {u"[-] dropped ❌ 2025-03-14"_qs}},
    };
    for (const Case& c : cases) {
        const auto blocks = parse(QString::fromUtf8(c.line));
        ASSERT_EQ(blocks.size(), 1u) << c.line;
        EXPECT_EQ(blocks[0], c.block) << c.line;
    }
}

TEST(NoteBlockParser, FencedCodeKeepsEveryLineAsCode)
{
    const auto blocks = parse(lines({"```python", "x = 1", "", "# not a heading", "```", "# h"}));
    const std::vector<NoteBlock> expected {B::Code {u"```python"_qs}, B::Code {u"x = 1"_qs}, B::Code {QString()},
        B::Code {u"# not a heading"_qs}, B::Code {u"```"_qs}, B::H1 {u"h"_qs}};
    EXPECT_EQ(blocks, expected);

    const auto unclosed = parse(lines({"```", "- [ ] a", "| a | b |", "|---|---|"}));
    for (const NoteBlock& block : unclosed)
        EXPECT_EQ(block.kind(), NoteBlock::Kind::code);
}

// A fence opened on a list item's line belongs to the item, as the shared page and the editor read it: its lines are
// code up to its indented closing line or the item's end, and what follows is blocks again. The reader showed the
// closing line as the start of a fence that made the next item and the rest of the note code.
TEST(NoteBlockParser, AFenceOnAListLineEndsWithTheItem)
{
    const auto blocks = parse(lines({"- ```", "  code", "  ```", "- next item", "", "last paragraph"}));
    const std::vector<NoteBlock> expected {B::Bullet {QString()}, B::Code {u"code"_qs}, B::Code {u"```"_qs},
        B::Bullet {u"next item"_qs}, B::Space {}, B::Para {u"last paragraph"_qs}};
    EXPECT_EQ(blocks, expected);

    const auto unclosed = parse(lines({"1. ~~~", "   x", "", "# after"}));
    const std::vector<NoteBlock> ended {
        B::Ordered {1, QString()}, B::Code {u"x"_qs}, B::Code {QString()}, B::H1 {u"after"_qs}};
    EXPECT_EQ(unclosed, ended);
}

TEST(NoteBlockParser, FrontmatterZoneSuppressesDividersAndTables)
{
    const auto blocks = parse(lines({"---", "title: x", "- item", "***", "| a | b |", "|---|---|", "---", "---"}));
    const std::vector<NoteBlock> expected {B::Para {u"---"_qs}, B::Para {u"title: x"_qs}, B::Bullet {u"item"_qs},
        B::Para {u"***"_qs}, B::Para {u"| a | b |"_qs}, B::Para {u"|---|---|"_qs}, B::Para {u"---"_qs}, B::Divider {}};
    EXPECT_EQ(blocks, expected);
    // Without a closing line there is no zone.
    EXPECT_EQ(parse(lines({"---", "a"})), (std::vector<NoteBlock> {B::Divider {}, B::Para {u"a"_qs}}));
}

TEST(NoteBlockParser, TodoOrdinalsFollowCheckboxLinesOutsideFences)
{
    const auto blocks = parse(lines({"- [ ] a", "text", "- [x] b @dana", "```", "- [ ] c", "```", "- [X] d"}));
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[0], NoteBlock(B::Todo {false, u"a"_qs, 0, std::nullopt}));
    EXPECT_EQ(blocks[2], NoteBlock(B::Todo {true, u"b"_qs, 1, u"dana"_qs}));
    EXPECT_EQ(blocks[4], NoteBlock(B::Code {u"- [ ] c"_qs}));
    EXPECT_EQ(blocks[6], NoteBlock(B::Todo {true, u"d"_qs, 2, std::nullopt}));
}

TEST(NoteBlockParser, TodoOrdinalCountsACheckboxLineInsideATable)
{
    // The table swallows a checkbox row; the todo after it still carries its checkbox-list position, the
    // ordinal by which the vault toggles it.
    const auto blocks = parse(lines({"| a | b |", "|---|---|", "- [ ] x | y", "", "- [ ] after"}));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2], NoteBlock(B::Todo {false, u"after"_qs, 1, std::nullopt}));
}

TEST(NoteBlockParser, TablesWithRaggedRowsAndEscapes)
{
    const auto parsed
        = NoteBlockParser::parseWithLineRanges(lines({"| a | b |", "|---|:---:|", "| 1 |", "| 2 | 3 | 4 |", "after"}));
    ASSERT_EQ(parsed.size(), 2u);
    const NoteBlock::Table expected {{u"a"_qs, u"b"_qs}, {TableAlignment::left, TableAlignment::center},
        {{u"1"_qs, QString()}, {u"2"_qs, u"3 | 4"_qs}}};
    EXPECT_EQ(parsed[0].block, NoteBlock(expected));
    EXPECT_EQ(parsed[0].lineRange, (LineRange {0, 4}));
    EXPECT_EQ(parsed[1].block, NoteBlock(B::Para {u"after"_qs}));

    EXPECT_EQ(parse(lines({"a | b", "---|---"}))[0].kind(), NoteBlock::Kind::table);
    EXPECT_EQ(parse(lines({"a | b", "---"})), (std::vector<NoteBlock> {B::Para {u"a | b"_qs}, B::Divider {}}));

    const auto escaped = parse(lines({"| x \\| y | z |", "|---|---|"}));
    EXPECT_EQ(escaped[0].as<NoteBlock::Table>()->header, (QList<QString> {u"x | y"_qs, u"z"_qs}));

    // A table at the end of the text with no row after its delimiter covers two lines.
    const auto bare = NoteBlockParser::tableLineRanges(lines({"p", "| a |", "|---|"}));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].lines, (LineRange {1, 3}));
    EXPECT_TRUE(bare[0].rows.isEmpty());
}

TEST(NoteBlockParser, DelimiterRowsTable)
{
    using A = TableAlignment;
    EXPECT_EQ(
        NoteBlockParser::delimiterAlignments(u"|---|:--|--:|:-:|"), (QList<A> {A::left, A::left, A::right, A::center}));
    EXPECT_EQ(NoteBlockParser::delimiterAlignments(u"-|-"), (QList<A> {A::left, A::left}));
    EXPECT_FALSE(NoteBlockParser::delimiterAlignments(u"| - - |"));
    EXPECT_FALSE(NoteBlockParser::delimiterAlignments(u"|:|"));
    EXPECT_FALSE(NoteBlockParser::delimiterAlignments(u"|---||"));
}

TEST(NoteBlockParser, MetadataCommentAboveATableIsSpace)
{
    const auto blocks = parse(lines({"<!-- tollvane:table {\"rowHeights\":[]} -->", "| a |", "|---|", "| 1 |"}));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], NoteBlock(B::Space {}));
    EXPECT_EQ(blocks[1].kind(), NoteBlock::Kind::table);
}

TEST(NoteBlockParser, RangesTileTheLines)
{
    const QString text = lines({"# h", "| a | b |", "|---|---|", "| 1 | 2 |", "", "```", "x", "- [ ] t"});
    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    int next = 0;
    for (const auto& p : parsed) {
        EXPECT_EQ(p.lineRange.lowerBound, next);
        EXPECT_FALSE(p.lineRange.isEmpty());
        next = p.lineRange.upperBound;
    }
    EXPECT_EQ(next, 8);
}

TEST(NoteBlockParser, VisibleTextsDropWikilinkBrackets)
{
    EXPECT_EQ(NoteBlockParser::visibleText(B::Para {u"see [[Plan B]] now"_qs}), u"see Plan B now"_qs);
    EXPECT_EQ(NoteBlockParser::visibleText(B::Para {u"[[a]] and [[b"_qs}), u"a and [[b"_qs);
    EXPECT_EQ(NoteBlockParser::visibleText(B::Para {u"[[x|label]]"_qs}), u"x|label"_qs);
    EXPECT_EQ(NoteBlockParser::visibleText(B::Image {u"a.png"_qs}), std::nullopt);
    EXPECT_EQ(NoteBlockParser::visibleText(B::Todo {false, u"[[t]]"_qs, 0, u"o"_qs}), u"t"_qs);
    const NoteBlock::Table table {{u"[[h]]"_qs, u"k"_qs}, {}, {{u"1"_qs, u"[[2]]"_qs}}};
    EXPECT_EQ(NoteBlockParser::visibleText(table), u"h k 1 2"_qs);

    const QString text = lines({"a", "![[p.png]]", "[[b]]"});
    const int before = NoteBlockParser::debugVisibleTextsParseCount();
    const QList<QString> first = NoteBlockParser::visibleTexts(text);
    const QList<QString> second = NoteBlockParser::visibleTexts(text);
    EXPECT_EQ(first, (QList<QString> {u"a"_qs, QString(), u"b"_qs}));
    EXPECT_EQ(first, second);
    EXPECT_EQ(NoteBlockParser::debugVisibleTextsParseCount(), before + 1);
}

// The linear bracket removal gives what the repeated replacement the dialect defines gives.
TEST(NoteBlockParser, BracketRemovalMatchesRepeatedReplacement)
{
    auto naive = [](QString s) {
        for (;;) {
            const qsizetype open = s.indexOf(u"[[");
            if (open < 0)
                return s;
            const qsizetype close = s.indexOf(u"]]", open + 2);
            if (close < 0)
                return s;
            s = s.left(open) + s.mid(open + 2, close - open - 2) + s.mid(close + 2);
        }
    };
    std::mt19937 rng(7);
    const char16_t alphabet[] = {u'[', u']', u'a', u'[', u']'};
    for (int round = 0; round < 20000; ++round) {
        QString s;
        const int length = int(rng() % 14);
        for (int i = 0; i < length; ++i)
            s += QChar(alphabet[rng() % 5]);
        ASSERT_EQ(NoteBlockParser::removingWikilinkBrackets(s), naive(s)) << s.toStdString();
    }
}

TEST(NoteBlockParser, CrlfLinesReadLikeLfLines)
{
    EXPECT_EQ(parse(u"# Title\r\n- [x] done\r\n---\r\n\r\nplain\r"_qs),
        (std::vector<NoteBlock> {B::H1 {u"Title"_qs}, B::Todo {true, u"done"_qs, 0, std::nullopt}, B::Divider {},
            B::Space {}, B::Para {u"plain"_qs}}));
}

TEST(NoteBlockParser, ParsesFromManyThreadsAtOnce)
{
    const QString a = lines({"# A", "- [ ] one @x", "| a | b |", "|---|---|", "| [[1]] | 2 |"});
    const QString b = lines({"```", "code", "```", "[[b]] text"});
    const QList<QString> expectedA = NoteBlockParser::visibleTexts(a);
    const QList<QString> expectedB = NoteBlockParser::visibleTexts(b);
    const auto blocksA = parse(a);
    std::atomic<int> mismatches {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const bool useA = (i + t) % 2 == 0;
                if (NoteBlockParser::visibleTexts(useA ? a : b) != (useA ? expectedA : expectedB))
                    ++mismatches;
                if (useA && parse(a) != blocksA)
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
