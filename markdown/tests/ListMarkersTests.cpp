#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

// The rendered markers of a text in line order.
QStringList renders(std::initializer_list<const char16_t*> lines)
{
    QStringList list;
    for (const char16_t* l : lines)
        list << QString::fromUtf16(l);
    const auto map = orderedMarkerRenders(list.join(u'\n'));
    return QStringList(map.begin(), map.end());
}

} // namespace

TEST(ListMarkers, IndentDepthAndBulletShapes)
{
    EXPECT_EQ(listIndentDepth(u"    "), 2);
    EXPECT_EQ(listIndentDepth(u"\t"), 1);
    EXPECT_EQ(listIndentDepth(u"\t "), 1);
    EXPECT_EQ(listIndentDepth(u" "), 0);
    EXPECT_EQ(listIndentDepth(u"   "), 1);
    // A tab runs to its stop of four columns, taking in the spaces before it there.
    EXPECT_EQ(listIndentDepth(u"  \t"), 1);
    EXPECT_EQ(listIndentDepth(u"\t  \t"), 2);
    EXPECT_EQ(listIndentDepth(u"     \t"), 3);
    EXPECT_EQ(bulletGlyphDepth(u"    - x"), 2);
    EXPECT_EQ(bulletGlyphShape(0), BulletGlyphShape::disc);
    EXPECT_EQ(bulletGlyphShape(1), BulletGlyphShape::circle);
    EXPECT_EQ(bulletGlyphShape(5), BulletGlyphShape::square);
}

TEST(ListMarkers, OrderedMarkersAreRenumberedTable)
{
    EXPECT_EQ(renders({u"1. a", u"1. b", u"1. c"}), (QStringList {u"1."_qs, u"2."_qs, u"3."_qs}));
    EXPECT_EQ(renders({u"3. a", u"7. b"}), (QStringList {u"3."_qs, u"4."_qs}));
    EXPECT_EQ(renders({u"1. a", u"", u"1. b"}), (QStringList {u"1."_qs, u"1."_qs}));
    EXPECT_EQ(renders({u"1. a", u"  1. x", u"  1. y", u"2. b", u"  1. z"}),
        (QStringList {u"1."_qs, u"a."_qs, u"b."_qs, u"2."_qs, u"a."_qs}));
    EXPECT_EQ(renders({u"1. a", u"  - x", u"1. b"}), (QStringList {u"1."_qs, u"2."_qs}));
    EXPECT_EQ(renders({u"1. a", u"text", u"1. b"}), (QStringList {u"1."_qs, u"1."_qs}));
    EXPECT_TRUE(renders({u"```", u"1. in code", u"```"}).isEmpty());
    // A fence in an item is the item's, closed or ended with it: the list's numbers run on after it.
    EXPECT_EQ(renders({u"1. a", u"   ```", u"   1. in code", u"   ```", u"1. b"}), (QStringList {u"1."_qs, u"2."_qs}));
    EXPECT_EQ(
        renders({u"1. a", u"   ```", u"   code", u"1. b", u"1. c"}), (QStringList {u"1."_qs, u"2."_qs, u"3."_qs}));
    // Renumbering past the largest ordinal saturates instead of overflowing.
    EXPECT_EQ(renders({u"9223372036854775807. a", u"1. b"}).size(), 2);
    const auto offsets = orderedMarkerRenders(u"x\n1. a"_qs);
    EXPECT_EQ(offsets.firstKey(), 2);
}

TEST(ListMarkers, MarkerKernsSpanTheMarkerColumn)
{
    const QString text = u"- item\n    - [x] nested\nplain"_qs;
    const auto runs = styleRuns(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    const int before = debugListMarkerKernScannedLineCount();
    const auto kerns = listMarkerKernOffsetsByLine(text, ranges, runs);
    EXPECT_EQ(debugListMarkerKernScannedLineCount(), before + 3);
    ASSERT_EQ(kerns.size(), 2);
    EXPECT_EQ(kerns[0].size(), 2);
    EXPECT_EQ(kerns[1].size(), 10); // the indentation is part of the marker
    const double column = listMarkerColumnWidth(FontSpec::system(16));
    double total = EditorFonts::width(u"- ", FontSpec::system(16));
    for (double k : kerns[0])
        total += k;
    EXPECT_NEAR(total, column, 0.001);
    EXPECT_EQ(listMarkerKernOffsetsByLine(text, ranges, runs, QSet<int> {2}).size(), 0);
}

// A tab-led item nests as the list reads it (a tab to the next stop of four columns; an item inside the one whose
// text column it reaches): one level a tab, as two spaces are. Its marker spans the marker column as its twin
// written with two spaces a tab does, each tab ending where those spaces would.
TEST(ListMarkers, TabLedItemsNestAndSpanTheColumnAsTheirSpacedTwins)
{
    const QStringList lines {u"- Marketing plan"_qs, u"\t- Landing page"_qs, u"\t\t- [ ] Draft the copy"_qs,
        u"\t\t\t1. first"_qs, u"\t  - Pick the photo"_qs, u" \t* loose"_qs,
        u"  \t- Check the links"_qs};
    MarkdownText::FenceTrack nesting;
    for (const QString& line : lines) {
        nesting.step(line);
        EXPECT_EQ(bulletGlyphDepth(line), nesting.depth - 1) << line.toStdString();
    }

    const FontSpec font = FontSpec::system(16);
    const double column = listMarkerColumnWidth(font);
    struct Twin {
        const char16_t* tabbed;
        const char16_t* spaced;
        int lastStop; // in spaces of the twin, where the last tab ends
    };
    const Twin twins[] = {{u"\t- ", u"  - ", 2}, {u"\t\t- [ ] ", u"    - [ ] ", 4}, {u"\t\t\t1. ", u"      1. ", 6},
        {u"\t  - ", u"    - ", 2}, {u" \t* ", u"  * ", 2}, {u"  \t- ", u"  - ", 2}, {u"\t  \t- ", u"    - ", 4}};
    for (const Twin& twin : twins) {
        const QString tabbed = QString::fromUtf16(twin.tabbed);
        const QString spaced = QString::fromUtf16(twin.spaced);
        SCOPED_TRACE(spaced.toStdString());
        const MarkerSpread spread = listMarkerSpread(tabbed, font);
        EXPECT_NEAR(spread.kern, listMarkerSpread(spaced, font).kern, 0.01);
        const qsizetype lead = MarkdownText::leadingSpaceLength(tabbed);
        ASSERT_EQ(spread.tabStops.size(), size_t(tabbed.first(lead).count(u'\t')));
        EXPECT_NEAR(spread.tabStops.back(), twin.lastStop * (EditorFonts::width(u" ", font) + spread.kern), 0.01)
            << "the last tab ends where its spaces would";
        double end = 0;
        for (qsizetype i = 0; i < spaced.size(); ++i)
            end += EditorFonts::width(spaced.sliced(i, 1), font) + spread.kern;
        EXPECT_NEAR(end, column, 0.05);
        const qsizetype spacedLead = MarkdownText::leadingSpaceLength(spaced);
        EXPECT_EQ(hangingIndent(tabbed.first(lead), tabbed.mid(lead), font),
            hangingIndent(spaced.first(spacedLead), spaced.mid(spacedLead), font));
    }
    // However deep, every tab keeps room of its own: a stop behind the last would send the tab on to the next.
    const MarkerSpread deep = listMarkerSpread(QString(40, u'\t') + u"- "_qs, font);
    ASSERT_EQ(deep.tabStops.size(), 40u);
    for (size_t i = 1; i < deep.tabStops.size(); ++i)
        EXPECT_GE(deep.tabStops[i] - deep.tabStops[i - 1], 1 - 1e-9);
    EXPECT_NEAR(deep.tabStops.back() + EditorFonts::width(u"- ", font) + 2 * deep.kern, column, 0.01);

    // The kerns leave the tabs to their stops.
    const QString text = u"\t\t- [ ] Draft"_qs;
    const auto kerns = listMarkerKernOffsetsByLine(
        text, MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text)), styleRuns(text));
    ASSERT_EQ(kerns.size(), 1);
    EXPECT_EQ(kerns[0].keys(), (QList<int> {2, 3, 4, 5, 6, 7}));
}

// Where spaces stand before a tab, the line's depth is read with the list above it, as the list nests it: one
// level in a list indented with tabs, two in one indented with two spaces a level; numbering follows that depth.
TEST(ListMarkers, ASpacedTabIsReadWithTheListAboveIt)
{
    const std::vector<QStringList> lists {
        {u"- a"_qs, u"  \t- b"_qs, u"\t- c"_qs, u"  \t\t- d"_qs, u"\t  \t- e"_qs},
        {u"- a"_qs, u"  - b"_qs, u"  \t- c"_qs, u"    continued"_qs, u" \t- d"_qs, u"- e"_qs, u"   \t- f"_qs},
        {u"1. a"_qs, u"  \t1. b"_qs, u""_qs, u"   \t2. c"_qs, u"10. d"_qs, u"  \t- e"_qs},
    };
    for (const QStringList& lines : lists) {
        MarkdownText::FenceTrack nesting;
        const LineAt lineAt = [&lines](int i) { return QStringView(lines[i]); };
        for (int i = 0; i < lines.size(); ++i) {
            nesting.step(lines[i]);
            if (lines[i].trimmed().startsWith(u"continued") || lines[i].isEmpty())
                continue;
            EXPECT_EQ(listLineDepth(lineAt, i), nesting.depth - 1) << lines.join(u"⏎").toStdString() << " line " << i;
        }
    }
    EXPECT_EQ(renders({u"1. a", u"  \t1. x", u"  \t1. y", u"2. b"}),
        (QStringList {u"1."_qs, u"a."_qs, u"b."_qs, u"2."_qs}));
    // Short of x's text column, y stands beside x.
    EXPECT_EQ(renders({u"1. a", u"  1. x", u"  \t1. y"}), (QStringList {u"1."_qs, u"a."_qs, u"b."_qs}));
}

TEST(ListMarkers, HangingIndents)
{
    EXPECT_EQ(hangingIndent(u"    ", 8.0, 20.0), (std::pair<double, double> {40, 48}));
    EXPECT_EQ(hangingIndentPrefix(u"  - [x] done"), (HangingIndentPrefix {u"  "_qs, u"- [x] "_qs}));
    EXPECT_EQ(hangingIndentPrefix(u"> q"), (HangingIndentPrefix {QString(), u"> "_qs}));
    EXPECT_EQ(hangingIndentPrefix(u"12) x"), (HangingIndentPrefix {QString(), u"12) "_qs}));
    EXPECT_FALSE(hangingIndentPrefix(u"plain"));
    EXPECT_FALSE(hangingIndentPrefix(u"   "));
    const auto [first, rest] = hangingIndent(u"", u"- ", FontSpec::system(16));
    EXPECT_EQ(first, 0);
    EXPECT_NEAR(rest, EditorFonts::width(u"- ", FontSpec::system(16)), 0.001);
}

TEST(ListMarkers, ParagraphKindsAndRhythmFamilies)
{
    EXPECT_EQ(markerOnlyHeadingLevel(u"## "), 2);
    EXPECT_FALSE(markerOnlyHeadingLevel(u"##"));
    EXPECT_FALSE(markerOnlyHeadingLevel(u"## x"));
    EXPECT_EQ(markerOnlyHeadingLevel(u"  # "), 1);

    const QString text = u"# \n> \n- x\n```\ncode\n```\n| a |\n|---|\n---\nbody\n"_qs;
    StyleRunsRequest request;
    request.activeLines = {};
    const auto runs = styleRuns(text, request);
    const auto lines = MarkdownText::splitLines(text);
    struct Case {
        int line;
        ParagraphKind kind;
        BlockRhythm::Family family;
    };
    const Case cases[] = {{0, ParagraphKind::heading, BlockRhythm::Family::heading},
        {1, ParagraphKind::marker, BlockRhythm::Family::quote}, {2, ParagraphKind::marker, BlockRhythm::Family::list},
        {3, ParagraphKind::unstyled, BlockRhythm::Family::code},
        {4, ParagraphKind::unstyled, BlockRhythm::Family::code}, {6, ParagraphKind::table, BlockRhythm::Family::table},
        {7, ParagraphKind::table, BlockRhythm::Family::table},
        {8, ParagraphKind::divider, BlockRhythm::Family::divider}, {9, ParagraphKind::body, BlockRhythm::Family::prose},
        {10, ParagraphKind::unstyled, BlockRhythm::Family::blank}};
    for (const Case& c : cases) {
        const ParagraphKind kind = paragraphKind(lines[size_t(c.line)], runs.line(c.line));
        EXPECT_EQ(kind, c.kind) << c.line;
        EXPECT_EQ(rhythmFamily(kind, runs.line(c.line), false), c.family) << c.line;
    }
    EXPECT_EQ(rhythmFamily(ParagraphKind::body, runs.line(9), true), BlockRhythm::Family::embed);
}

TEST(ListMarkers, ToggleBodyLeadAndConstants)
{
    ParagraphMetrics style;
    style.lineSpacing = 12;
    applyToggleBodyLead(style, {}, true);
    EXPECT_EQ(style.paragraphSpacingBefore, 6);
    EXPECT_EQ(style.lineSpacing, 12);
    EXPECT_NEAR(style.minimumLineHeight, tocRowLineHeight(), 0.001);

    StyleRun concealedMarker;
    concealedMarker.role = Role::toggleConcealed;
    concealedMarker.concealed = true;
    ParagraphMetrics untouched;
    applyToggleBodyLead(untouched, std::span<const StyleRun>(&concealedMarker, 1), true);
    EXPECT_EQ(untouched, ParagraphMetrics {});

    EXPECT_GT(toggleBodyIndent(), 0);
    EXPECT_GT(companionHintLineHeight(), 0);
    EXPECT_GE(companionHintLineHeight(), tocRowLineHeight());
    EXPECT_GT(markerOnlyHeadingLineHeight(1), markerOnlyHeadingLineHeight(3));
    EXPECT_GT(orderedMarkerTextGap(), 0);
    EXPECT_GT(bodyNaturalLineHeight(), 0);
}
