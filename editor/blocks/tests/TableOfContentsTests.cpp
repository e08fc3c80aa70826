#include "editor/blocks/TableOfContentsScan.h"

#include "markdown/NoteBlockParser.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
using Scan = TableOfContentsScan;
using E = Scan::EditorEntry;
} // namespace

TEST(TableOfContents, MarkersHeadingsAndTitlesTable)
{
    const QStringList lines {u"  <!-- TOC -->  "_qs, u"<!--toc-->"_qs, u"<!-- toc --> more"_qs, u"```"_qs, u"<!-- toc -->"_qs,
        u"# In code"_qs, u"```"_qs, u"<!-- toc -->"_qs};
    EXPECT_EQ(Scan::markerLineIndices(lines), (QSet<int> {0, 7}));
    // After an unclosed fence nothing is a marker or a heading.
    EXPECT_TRUE(Scan::markerLineIndices({u"```"_qs, u"<!-- toc -->"_qs}).isEmpty());
    EXPECT_TRUE(Scan::headings({u"```"_qs, u"# H"_qs}).empty());

    struct Case {
        QString line;
        std::optional<Scan::Heading> expected;
    } const cases[] = {
        {u"### Three"_qs, Scan::Heading {3, u"Three"_qs, 0}},
        {u"#### Four"_qs, std::nullopt},
        {u"#NoSpace"_qs, std::nullopt},
        {u"#"_qs, std::nullopt},
        {u"  ## Indented  "_qs, Scan::Heading {2, u"Indented"_qs, 0}},
        {u"# [[Alpha]] and [[Beta]]"_qs, Scan::Heading {1, u"Alpha and Beta"_qs, 0}},
        {u"# [[Open only"_qs, Scan::Heading {1, u"[[Open only"_qs, 0}},
        {u"# [[]]"_qs, std::nullopt},
        {u"## [[Note|alias]]"_qs, Scan::Heading {2, u"Note|alias"_qs, 0}},
        {u"<summary><h2>Folded</h2></summary>"_qs, Scan::Heading {2, u"Folded"_qs, 0}},
        {u"<summary>Plain toggle</summary>"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto hs = Scan::headings({c.line});
        EXPECT_EQ(hs.empty() ? std::nullopt : std::optional(hs.front()), c.expected) << c.line.toStdString();
    }

    EXPECT_EQ(Scan::editorEntries({u"## Two"_qs, u"### Three"_qs}),
        (std::vector<E> {{2, 0, u"Two"_qs, 0}, {3, 1, u"Three"_qs, 1}}));
}

TEST(TableOfContents, EditorBlocksReaderEntriesAndInsertion)
{
    const QString none = u"intro\n<!-- toc -->\ntext"_qs;
    const auto empty = Scan::editorBlocks(none);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (Scan::EditorBlock {{6, 12}, 0, {}}));

    const QString two = u"<!-- toc -->\n# A\n## B\n<!-- toc -->"_qs;
    const auto blocks = Scan::editorBlocks(two);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].entries, blocks[1].entries);
    EXPECT_EQ(blocks[1].lineRange, TextRange(22, 12));
    EXPECT_EQ(blocks[0].headingCount, 2);
    EXPECT_TRUE(Scan::editorBlocks(u"# A\nno marker"_qs).empty());

    std::vector<NoteBlock> parsed;
    for (const auto& [block, range] : NoteBlockParser::parseWithLineRanges(
             u"## Two\npara\n<summary><h3>[[Deep]]</h3></summary>\n```\n<summary><h1>code</h1></summary>\n```"_qs))
        parsed.push_back(block);
    EXPECT_EQ(Scan::entries(parsed), (std::vector<Scan::Entry> {{2, 0, u"Two"_qs, 0}, {3, 1, u"Deep"_qs, 2}}));

    struct Case {
        QString text;
        TextRange trigger;
        Scan::Applied expected;
    } const cases[] = {
        {u"/toc\nHello"_qs, {0, 4}, {u"<!-- toc -->\n\n\nHello"_qs, 13}},
        {u"Hello/toc"_qs, {5, 4}, {u"Hello\n<!-- toc -->\n"_qs, 19}},
        {u"He/tocllo\nnext"_qs, {2, 4}, {u"Hello\n<!-- toc -->\n\nnext"_qs, 19}},
        {u"/toc"_qs, {0, 4}, {u"<!-- toc -->\n\n"_qs, 13}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan::apply(c.text, c.trigger), c.expected) << c.text.toStdString();
    ReaderJumpRequest jump;
    EXPECT_NE(jump.next(3), jump.next(3).next(3));
}

TEST(TOCCaret, GuardsTable)
{
    const QString mid = u"above\n<!-- toc -->\nbelow"_qs; // marker 6..18
    const QString last = u"above\n<!-- toc -->"_qs;
    const QString only = u"<!-- toc -->\n<!-- toc -->"_qs;
    EXPECT_EQ(TOCCaret::skipDestination(mid, 10), 19);
    EXPECT_EQ(TOCCaret::skipDestination(last, 10), 5);
    EXPECT_FALSE(TOCCaret::skipDestination(only, 3));
    EXPECT_FALSE(TOCCaret::skipDestination(mid, 2));

    struct Case {
        QString text;
        TextRange proposed;
        std::optional<TextRange> expected;
    } const cases[] = {
        {mid, {2, 20}, TextRange(2, 0)}, // from the line above to the line below: collapses to its start
        {mid, {0, int(mid.size())}, TextRange(0, 0)},
        {u"<!-- toc -->\nrest"_qs, {0, 17}, TextRange(13, 0)},
        {mid, {10, 0}, TextRange(19, 0)},
        {mid, {0, 5}, std::nullopt},
        {u"plain"_qs, {0, 5}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOCCaret::adjustedRange(c.text, c.proposed), c.expected) << c.proposed.location;

    EXPECT_EQ(TOCCaret::boundaryDelete(mid, 19, false), 5);
    EXPECT_EQ(TOCCaret::boundaryDelete(mid, 5, true), 19);
    EXPECT_EQ(TOCCaret::boundaryDelete(mid, 10, true), 19);
    EXPECT_EQ(TOCCaret::boundaryDelete(u"<!-- toc -->\nx"_qs, 13, false), 13); // markers run to the top
    EXPECT_FALSE(TOCCaret::boundaryDelete(u"first\n<!-- toc -->"_qs, 0, false)); // the first line never looks up
    EXPECT_EQ(TOCCaret::boundaryDelete(last, 5, true), 5);
    EXPECT_FALSE(TOCCaret::boundaryDelete(mid, 21, false));
    EXPECT_EQ(TOCCaret::guardedLineIndices(mid), (QSet<int> {1}));
}

TEST(OutlineRail, RowsTicksGeometryAndScrollSpyTable)
{
    const auto entries = Scan::editorEntries({u"## A"_qs, u"### B"_qs, u"x"_qs, u"## C"_qs});
    const auto rows = OutlineRail::rows(entries, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (OutlineRail::Row {1, 1, u"B"_qs, true}));
    EXPECT_FALSE(rows[0].isActive);
    EXPECT_FALSE(OutlineRail::rows(entries, std::nullopt)[1].isActive);
    EXPECT_EQ(OutlineRail::tickWidth(0), 16);
    EXPECT_EQ(OutlineRail::tickWidth(1), 12);
    EXPECT_EQ(OutlineRail::tickWidth(2), 8);
    EXPECT_EQ(OutlineRail::tickWidth(5), 4);

    EXPECT_EQ(OutlineRail::railLeft(800, 792), 772); // the last 28 points
    EXPECT_EQ(OutlineRail::railLeft(1000, 892), 892); // the margin beyond the page column
    EXPECT_EQ(OutlineRail::railLeft(1400, 1092), 1240); // never wider than 160
    EXPECT_EQ(OutlineRail::railLeft(20, 10), 0);
    EXPECT_EQ(OutlineRail::interactiveLeft(108, false), 80);
    EXPECT_EQ(OutlineRail::interactiveLeft(108, true), 0);
    EXPECT_EQ(OutlineRail::interactiveLeft(20, false), 0);

    EXPECT_EQ(OutlineRail::reservation(800, 54, 740), (OutlineRail::Exclusion {718, 22}));
    EXPECT_FALSE(OutlineRail::reservation(800, 54, 700)); // the container ends left of the strip
    EXPECT_EQ(OutlineRail::reservation(800, 54, 2'000'000), (OutlineRail::Exclusion {718, 28}));

    const std::vector<ScrollSpy::Offset> offsets {{0, 100}, {5, 300}, {9, 300}, {12, 900}};
    EXPECT_FALSE(ScrollSpy::activeHeading(offsets, 0, 90)); // above every heading
    EXPECT_EQ(ScrollSpy::activeHeading(offsets, 0, 100), 0); // exactly at the threshold counts as passed
    EXPECT_EQ(ScrollSpy::activeHeading(offsets, 250, 60), 9); // equal tops: the last wins
    EXPECT_EQ(ScrollSpy::activeHeading(offsets, 2000, 0), 12);
    EXPECT_FALSE(ScrollSpy::activeHeading({}, 0, 0));
}
