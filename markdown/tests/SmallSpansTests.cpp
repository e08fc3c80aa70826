#include "markdown/CalloutBlock.h"
#include "markdown/CheckboxGlyphTint.h"
#include "markdown/ConsecutiveEmbedReservation.h"
#include "markdown/EmptyBlockPlaceholder.h"
#include "markdown/FenceBlockSpan.h"
#include "markdown/HeadingFold.h"
#include "markdown/LinkSpan.h"
#include "markdown/MarkdownText.h"
#include "markdown/OrderedListMarker.h"
#include "markdown/TableOfContents.h"
#include "markdown/ToggleBlock.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using Kind = EmptyBlockPlaceholder::Kind;

TEST(LinkSpan, LinksAndTheLinkAtTheCaret)
{
    const QString text = u"See [docs](x.y/z) now"_qs;
    const auto all = LinkSpan::all(text);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].label, u"docs"_qs);
    EXPECT_EQ(all[0].url, u"x.y/z"_qs);
    EXPECT_EQ(all[0].fullRange, (TextRange {4, 13}));
    EXPECT_EQ(all[0].labelRange, (TextRange {5, 4}));
    EXPECT_EQ(all[0].urlRange, (TextRange {11, 5}));
    EXPECT_TRUE(LinkSpan::find(text, 17));
    EXPECT_FALSE(LinkSpan::find(text, 18));

    EXPECT_TRUE(LinkSpan::all(u"[a]()"_qs).empty());
    EXPECT_TRUE(LinkSpan::all(u"no links here"_qs).empty());
    const auto second = LinkSpan::all(u"x\n[two](b) and [three](c)"_qs);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].label, u"three"_qs);
    EXPECT_EQ(second[1].fullRange.location, 15);
}

TEST(FenceBlockSpan, CodeSpansWidenToTheirFence)
{
    QStringList text;
    for (int i = 0; i < 10; ++i)
        text << QStringLiteral("line %1").arg(i);
    text[3] = u"```"_qs;
    text[7] = u"```"_qs;
    const QString joined = text.join(u'\n');
    const auto lines = MarkdownText::splitLines(joined);
    const std::vector<BlockSpan> spans {
        {0, {5, 6}, BlockKind::code}, {1, {1, 2}, BlockKind::text}, {2, {9, 10}, BlockKind::code}};
    EXPECT_EQ(FenceBlockSpan::coalescedLineRange(lines, spans, 0), (LineRange {3, 8}));
    EXPECT_EQ(FenceBlockSpan::coalescedLineRange(lines, spans, 1), (LineRange {1, 2}));
    EXPECT_EQ(FenceBlockSpan::coalescedLineRange(lines, spans, 2), (LineRange {9, 10}));
    EXPECT_FALSE(FenceBlockSpan::coalescedLineRange(lines, spans, 3));

    text[7] = u"plain"_qs;
    const QString unclosed = text.join(u'\n');
    EXPECT_EQ(FenceBlockSpan::coalescedLineRange(MarkdownText::splitLines(unclosed), spans, 0), (LineRange {3, 10}));
}

TEST(OrderedListMarker, MarkersByDepth)
{
    EXPECT_EQ(OrderedListMarker::render(0, 3), u"3."_qs);
    EXPECT_EQ(OrderedListMarker::render(1, 3), u"c."_qs);
    EXPECT_EQ(OrderedListMarker::render(2, 3), u"iii."_qs);
    EXPECT_EQ(OrderedListMarker::render(3, 3), u"3."_qs);
    EXPECT_EQ(OrderedListMarker::render(-1, 4), u"iv."_qs);
    EXPECT_EQ(OrderedListMarker::render(1, 0), u"0."_qs);
    const std::pair<qint64, const char16_t*> alpha[]
        = {{1, u"a"}, {26, u"z"}, {27, u"aa"}, {52, u"az"}, {53, u"ba"}, {702, u"zz"}, {703, u"aaa"}};
    for (const auto& [n, text] : alpha)
        EXPECT_EQ(OrderedListMarker::lowerAlpha(n), QString::fromUtf16(text)) << n;
    EXPECT_EQ(OrderedListMarker::lowerRoman(4000), u"mmmm"_qs);
    EXPECT_EQ(OrderedListMarker::lowerRoman(1994), u"mcmxciv"_qs);
    // An ordinal written as a huge number stays a short marker.
    EXPECT_EQ(OrderedListMarker::render(2, 999999999999), u"999999999999."_qs);
}

TEST(EmptyBlockPlaceholder, KindsOfEmptyBlocksTable)
{
    const std::pair<const char16_t*, std::optional<Kind>> cases[] = {
        {u"  - ", Kind::list},
        {u"12) ", Kind::list},
        {u"1.", std::nullopt},
        {u"- x", std::nullopt},
        {u"- [ ] ", Kind::todo},
        {u"- [ ]", std::nullopt},
        {u"- [-] ", std::nullopt},
        {u"## ", std::nullopt},
        {u"", Kind::paragraph},
        {u"> ", Kind::quote},
        {u"   ", std::nullopt},
        {u"+ ", Kind::list},
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(EmptyBlockPlaceholder::caretLineKind(QString::fromUtf16(line)), kind)
            << QString::fromUtf16(line).toStdString();
    EXPECT_EQ(EmptyBlockPlaceholder::hint(Kind::todo, u"Type"_qs), u"To-do"_qs);
    EXPECT_EQ(EmptyBlockPlaceholder::hint(Kind::paragraph, u"Type"_qs), u"Type"_qs);
    EXPECT_EQ(EmptyBlockPlaceholder::headingLevel(u"\t## "), 2);
    EXPECT_FALSE(EmptyBlockPlaceholder::headingLevel(u"#### "));
    EXPECT_FALSE(EmptyBlockPlaceholder::headingLevel(u"# x"));
    EXPECT_EQ(EmptyBlockPlaceholder::everyEmptyParagraphLineStart(u""), (std::vector<int> {0}));
    EXPECT_EQ(EmptyBlockPlaceholder::everyEmptyParagraphLineStart(u"a\n\nb\n"), (std::vector<int> {2, 5}));
}

TEST(ConsecutiveEmbedReservation, EmbedsOnConsecutiveLinesShareOneBand)
{
    using P = ConsecutiveEmbedReservation::Placement;
    EXPECT_EQ(ConsecutiveEmbedReservation::placements({{4, 100}, {5, 50}, {9, 80}}),
        (QMap<int, P> {{4, {0, 5, 0}}, {5, {162, 5, 112}}, {9, {80, 9, 0}}}));
    EXPECT_EQ(
        ConsecutiveEmbedReservation::placements({{1, 0}, {2, 40}}), (QMap<int, P> {{1, {0, 2, 0}}, {2, {40, 2, 0}}}));
    EXPECT_EQ(CheckboxGlyphTint::checkedFillColor.hex(true), 0x3DD68Cu);
}

// After a fence that a list item opened and closed, the note's headings, table-of-contents markers, toggles and
// callouts are blocks again, for every reader of fences alike: the item's indented closing line used to open a fence
// that hid all of them to the note's end.
TEST(FenceTrack, BlocksAfterAListItemsFenceAreSeen)
{
    const QString text = u"- ```\n  # not a heading\n  ```\n# Heading\n<!-- toc -->\n<details>\n<summary>S</summary>\n"
                         u"</details>\n> [!note] N"_qs;
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    const std::vector<HeadingFold::Heading> headings = HeadingFold::headings(lines);
    ASSERT_EQ(headings.size(), 1u);
    EXPECT_EQ(headings.front().lineIndex, 3);
    EXPECT_EQ(TableOfContents::markerLineIndices(lines), QSet<int> {4});
    const std::vector<ToggleBlock::EditorToggle> toggles = ToggleBlock::editorToggles(lines);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles.front().openLine, 5);
    ASSERT_EQ(CalloutBlock::blocks(text).size(), 1u);
    EXPECT_EQ(CalloutBlock::blocks(text).front().lineRange.lowerBound, 8);
}
