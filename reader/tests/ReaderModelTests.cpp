#include "markdown/BlockOutline.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/TableOfContents.h"
#include "reader/NoteExport.h"
#include "markdown/QuoteRunProjection.h"
#include "reader/ReaderDecisions.h"
#include "reader/ReaderStretch.h"
#include "reader/ReaderTableWidth.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Seg = ReaderStretch::Segment;

Seg stretch(std::vector<NoteBlock> blocks)
{
    return ReaderStretch::Stretch {std::move(blocks)};
}
Seg embed(NoteBlock block)
{
    return ReaderStretch::Embed {std::move(block)};
}

} // namespace

TEST(ReaderStretch, SegmentsCutStretchesAtEveryEmbed)
{
    const NoteBlock a = NoteBlock::Para {u"A"_qs};
    const NoteBlock b = NoteBlock::Para {u"B"_qs};
    const NoteBlock table = NoteBlock::Table {{u"h"_qs}, {TableAlignment::left}, {}};
    const NoteBlock todo = NoteBlock::Todo {false, u"t"_qs, 0, std::nullopt};
    EXPECT_TRUE(ReaderStretch::segment({}).empty());
    EXPECT_EQ(ReaderStretch::segment({a, table, b}), (std::vector<Seg> {stretch({a}), embed(table), stretch({b})}));
    EXPECT_EQ(ReaderStretch::segment({todo, NoteBlock::Divider {}}),
        (std::vector<Seg> {embed(todo), embed(NoteBlock::Divider {})}));
    const NoteBlock marker = NoteBlock::Para {u"  <!-- TOC -->"_qs};
    const NoteBlock notMarker = NoteBlock::Para {u"<!-- toc --> and more"_qs};
    const NoteBlock space = NoteBlock::Space {};
    EXPECT_EQ(ReaderStretch::segment({a, space, marker, notMarker}),
        (std::vector<Seg> {stretch({a, space}), embed(marker), stretch({notMarker})}));
    const NoteBlock image = NoteBlock::Image {u"p.png"_qs};
    const NoteBlock code = NoteBlock::Code {u"```"_qs};
    EXPECT_EQ(ReaderStretch::segment({NoteBlock::H1 {u"T"_qs}, code, image}),
        (std::vector<Seg> {stretch({NoteBlock::H1 {u"T"_qs}, code}), embed(image)}));
}

TEST(QuoteRunProjection, QuoteLinesAndCalloutsFormOneRun)
{
    using Run = QuoteRunProjection::Run;
    const QString three = u"> a\n> b\n> c"_qs;
    EXPECT_EQ(QuoteRunProjection::runs(three), (std::vector<Run> {{{0, 3}, BlockKind::quote, std::nullopt}}));
    EXPECT_EQ(QuoteRunProjection::spanRanges(three), (std::vector<QuoteRunProjection::SpanRange> {{0, 3}}));
    for (int span = 0; span < 3; ++span)
        EXPECT_EQ(QuoteRunProjection::runLineRange(three, span), std::optional<LineRange>(LineRange {0, 3}));

    EXPECT_TRUE(QuoteRunProjection::spanRanges(u"> only"_qs).empty());
    EXPECT_FALSE(QuoteRunProjection::runLineRange(u"> only"_qs, 0));
    EXPECT_EQ(QuoteRunProjection::runs(u"> a\n\n> b"_qs).size(), 3u);

    const auto callout = QuoteRunProjection::runs(u"> [!warning] Careful\n> one\n> two"_qs);
    EXPECT_EQ(callout,
        (std::vector<Run> {{{0, 3}, BlockKind::quote, CalloutBlock::CalloutType::warning}}));

    const auto before = QuoteRunProjection::runs(u"> plain\n> [!tip] T\n> body\n# H\n- item\ntext"_qs);
    EXPECT_EQ(before,
        (std::vector<Run> {{{0, 1}, BlockKind::quote, std::nullopt}, {{1, 3}, BlockKind::quote, CalloutBlock::CalloutType::tip},
            {{3, 4}, BlockKind::heading, std::nullopt}, {{4, 5}, BlockKind::list, std::nullopt},
            {{5, 6}, BlockKind::text, std::nullopt}}));
    EXPECT_TRUE(QuoteRunProjection::runs(QString()).empty());
}

TEST(ReaderDecisions, DateLineIsTheInstantInTheGivenZone)
{
    const QTimeZone west = QTimeZone(-8 * 3600);
    const QTimeZone east = QTimeZone(3600);
    EXPECT_EQ(ReaderDateLine::resolve(u"2026-03-05T23:30:00Z"_qs, west), std::optional<QString>(u"Mar 5, 2026"_qs));
    EXPECT_EQ(ReaderDateLine::resolve(u"2026-03-05T23:30:00Z"_qs, east), std::optional<QString>(u"Mar 6, 2026"_qs));
    EXPECT_EQ(ReaderDateLine::resolve(u"2026-12-15T02:11:21+02:00"_qs, QTimeZone::utc()),
        std::optional<QString>(u"Dec 15, 2026"_qs));
    EXPECT_FALSE(ReaderDateLine::resolve(u"2026-03-05"_qs, east));
    EXPECT_FALSE(ReaderDateLine::resolve(u"2026-03-05T23:30:00.250Z"_qs, east));
    EXPECT_FALSE(ReaderDateLine::resolve(u"2026-02-30T10:00:00Z"_qs, east));
    EXPECT_FALSE(ReaderDateLine::resolve(std::nullopt, east));
}

TEST(ReaderDecisions, EmptyStateAndParseTicket)
{
    using C = ReaderEmptyState::Case;
    EXPECT_EQ(ReaderEmptyState::resolve(true, u"q"_qs, false), C::showNote);
    EXPECT_EQ(ReaderEmptyState::resolve(false, u"q"_qs, false), C::noMatches);
    EXPECT_EQ(ReaderEmptyState::resolve(false, u"   "_qs, false), C::noNotes);
    EXPECT_EQ(ReaderEmptyState::resolve(false, u"   "_qs, true), C::selectNote);
    EXPECT_EQ(ReaderEmptyState::text(C::noMatches), u"No matches here."_qs);
    EXPECT_EQ(ReaderEmptyState::text(C::selectNote), u"Select a note to read it here."_qs);
    EXPECT_TRUE(ReaderEmptyState::text(C::noNotes).contains(u"Right Alt"_qs));

    // Two loads whose parses finish in the opposite order: only the second applies.
    ReaderParseTicket ticket;
    const qint64 first = ticket.begin();
    const qint64 second = ticket.begin();
    EXPECT_TRUE(ticket.isCurrent(second));
    EXPECT_FALSE(ticket.isCurrent(first));
}

TEST(ReaderDecisions, ToolbarHelpTextsBySymbol)
{
    ASSERT_EQ(ReaderToolbarChrome::items().size(), 7);
    EXPECT_EQ(ReaderToolbarChrome::help(u"link"_qs), std::optional<QString>(u"Copy path"_qs));
    EXPECT_EQ(ReaderToolbarChrome::help(u"trash"_qs), std::optional<QString>(u"Delete"_qs));
    EXPECT_FALSE(ReaderToolbarChrome::help(u"Link"_qs));
    EXPECT_FALSE(ReaderToolbarChrome::help(u"gear"_qs));
}

TEST(NoteExport, SanitizedStems)
{
    struct Case {
        QString title;
        QString stem;
    };
    const QString long130 = QString(119, u'a') + u' ' + QString(10, u'b');
    const Case cases[] = {
        {u"Plan: Q1/Q2"_qs, u"Plan- Q1-Q2"_qs},
        {u"   "_qs, u"Untitled"_qs},
        {u"..."_qs, u"Untitled"_qs},
        {u"a\tb"_qs, u"a b"_qs},
        {u"..hidden  note "_qs, u"hidden note"_qs},
        {u"line\nbreak"_qs, u"line break"_qs},
        {long130, QString(119, u'a')},
        {QString(), u"Untitled"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteExport::sanitizedStem(c.title), c.stem) << c.title.toStdString();
    EXPECT_EQ(NoteExport::sanitizedStem(QString(130, u'x')).size(), 120);
}

TEST(ReaderTableWidth, ColumnsFillTheReaderOrShrinkToTheirWidestWords)
{
    const QList<QString> header {u"Name"_qs, u"Notes"_qs};
    const QList<QList<QString>> rows {{u"a"_qs, u"short"_qs}};
    const double natural = ReaderTableWidth::natural(header, rows);
    EXPECT_DOUBLE_EQ(natural, 2 * (24 + 64)); // both columns at the minimum
    const auto wide = ReaderTableWidth::resolvedBoundaries(header, rows, 600);
    ASSERT_EQ(wide.size(), 3);
    EXPECT_DOUBLE_EQ(wide.last(), 600);
    const auto content = ReaderTableWidth::columnContentWidths(wide);
    EXPECT_NEAR(content[0], content[1], 1e-9); // widened by the same amount

    const QList<QList<QString>> longRows {{u"alpha beta gamma delta epsilon zeta"_qs, u"eta theta iota kappa lambda"_qs}};
    const double longNatural = ReaderTableWidth::natural(header, longRows);
    const auto fitted = ReaderTableWidth::resolvedBoundaries(header, longRows, longNatural - 80);
    EXPECT_NEAR(fitted.last(), longNatural - 80, 1e-6);
    const QList<QList<QString>> unbreakable {{u"Supercalifragilisticexpialidocious"_qs, u"Pneumonoultramicroscopic"_qs}};
    const double stiff = ReaderTableWidth::natural(header, unbreakable);
    EXPECT_DOUBLE_EQ(ReaderTableWidth::resolvedBoundaries(header, unbreakable, stiff - 80).last(), stiff);

    EXPECT_EQ(ReaderTableWidth::natural({}, {}), 0);
    EXPECT_TRUE(ReaderTableWidth::resolvedBoundaries({}, {}, 500).isEmpty());
    EXPECT_TRUE(ReaderTableWidth::columnContentWidths({0}).isEmpty());
    EXPECT_EQ(ReaderTableWidth::reduceNoteLinks(u"[[Project Plan]]"_qs), u"Project Plan"_qs);
    EXPECT_EQ(ReaderTableWidth::reduceNoteLinks(u"[[Plan"_qs), u"[[Plan"_qs);
    // Extra body cells beyond the header do not widen anything.
    EXPECT_EQ(ReaderTableWidth::measuredWidths({u"a"_qs}, {{u"a"_qs, u"very long extra cell"_qs}}).size(), 1);
}

TEST(BlockOutline, OneSpanPerParsedBlockAndTableOfContentsEntries)
{
    const QString text = u"## Intro\ntext\n| a |\n|---|\n| 1 |\n<summary><h1>[[Deep]] dive</h1></summary>\n### Sub"_qs;
    const auto spans = BlockOutline::build(text);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0], (BlockSpan {0, {0, 1}, BlockKind::heading}));
    EXPECT_EQ(spans[2], (BlockSpan {2, {2, 5}, BlockKind::table}));

    const auto entries = TableOfContents::entries(NoteBlockParser::parse(text));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (TableOfContents::Entry {2, 1, u"Intro"_qs, 0}));
    EXPECT_EQ(entries[1], (TableOfContents::Entry {1, 0, u"Deep dive"_qs, 3}));
    EXPECT_EQ(entries[2], (TableOfContents::Entry {3, 2, u"Sub"_qs, 4}));
    EXPECT_TRUE(TableOfContents::entries({NoteBlock::Para {u"x"_qs}}).empty());
}
