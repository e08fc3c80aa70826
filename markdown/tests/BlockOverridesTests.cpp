#include "markdown/BlockOverrides.h"
#include "markdown/StyleRuns.h"
#include "markdown/tests/NoteLines.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

StyleRunLines pass(const QString& text, QSet<int> toggles = {}, QSet<int> headings = {},
    LineRunCache* lineCache = nullptr, ConcealmentCache* cache = nullptr, bool unchanged = false)
{
    StyleRunsRequest request;
    request.collapsedToggles = std::move(toggles);
    request.collapsedHeadings = std::move(headings);
    request.lineRunCache = lineCache;
    request.concealmentCache = cache;
    request.structureUnchanged = unchanged;
    return styleRuns(text, request);
}

// (text, role, concealed, widthPreserving) of each run of a line.
struct Piece {
    QString text;
    Role role;
    bool concealed;
    bool widthPreserving;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces(const QString& text, const StyleRunLines& runs, int line)
{
    std::vector<Piece> out;
    for (const StyleRun& r : runs.line(line))
        out.push_back({text.mid(r.range.location, r.range.length), r.role, r.concealed, r.widthPreserving});
    return out;
}

} // namespace

TEST(BlockOverrides, TableRowsSeparatorAndComments)
{
    const QString text = noteOfLines({u"<!-- tollvane:table {\"rowHeights\":[]} -->", u"| a | b |", u"|---|---|",
        u"| 1 | x \\| y |", u"<!-- tollvane:table {} -->", u"a | b"});
    const auto runs = pass(text);
    EXPECT_EQ(pieces(text, runs, 1),
        (std::vector<Piece> {{u"|"_qs, Role::tableHeaderRow, true, true},
            {u" a "_qs, Role::tableHeaderRow, false, false}, {u"|"_qs, Role::tableHeaderRow, true, false},
            {u" b "_qs, Role::tableHeaderRow, false, false}, {u"|"_qs, Role::tableHeaderRow, true, false}}));
    EXPECT_EQ(pieces(text, runs, 2), (std::vector<Piece> {{u"|---|---|"_qs, Role::tableSeparator, true, false}}));
    EXPECT_EQ(pieces(text, runs, 3)[3], (Piece {u" x \\| y "_qs, Role::tableRow, false, false}));
    // The comment below is the table's; the one above is a stray comment; both are hidden.
    EXPECT_EQ(runs.line(4)[0].role, Role::tableMetaComment);
    EXPECT_EQ(runs.line(0)[0].role, Role::tableMetaComment);
    EXPECT_TRUE(runs.line(0)[0].concealed);

    const auto noLeading = tableRowRuns(u"a | b", 0, Role::tableRow);
    for (const StyleRun& r : noLeading)
        EXPECT_FALSE(r.widthPreserving);
}

TEST(BlockOverrides, CommentInsideAFenceStaysCode)
{
    const QString text = noteOfLines({u"```", u"<!-- tollvane:table {} -->", u"```"});
    EXPECT_EQ(pass(text).line(1)[0].role, Role::codeBlock);
}

TEST(BlockOverrides, ADictationSessionMarkerIsHiddenButNotInCodeOrWithMoreText)
{
    const QString text = noteOfLines({u"Call the bank tomorrow.", u"", u"  <!-- session: 2026-12-19-0930-ab12 -->",
        u"<!-- session: a --> and more", u"<!-- session: -->", u"```", u"<!-- session: b -->", u"```"});
    const auto runs = pass(text);
    EXPECT_EQ(pieces(text, runs, 2),
        (std::vector<Piece> {{u"  <!-- session: 2026-12-19-0930-ab12 -->"_qs, Role::toggleConcealed, true, false}}));
    for (const int shown : {3, 4}) {
        for (const StyleRun& r : runs.line(shown))
            EXPECT_NE(r.role, Role::toggleConcealed) << shown;
    }
    EXPECT_EQ(runs.line(6)[0].role, Role::codeBlock);
}

TEST(BlockOverrides, TableScanIsReusedOnlyForEditsThatCannotTouchTables)
{
    LineRunCache lines;
    ConcealmentCache cache;
    QString text = noteOfLines({u"| a | b |", u"|---|---|", u"| 1 | 2 |", u"", u"plain"});
    pass(text, {}, {}, &lines, &cache, true);
    ASSERT_TRUE(cache.tables);
    // A marker: a cached scan that is reused keeps it.
    cache.tables->front().header = {u"sentinel"_qs};
    text.append(u'x'); // an edit in "plain"
    pass(text, {}, {}, &lines, &cache, true);
    EXPECT_EQ(cache.tables->front().header, (QList<QString> {u"sentinel"_qs}));
    text.insert(text.indexOf(u"| 1"), u'z'); // an edit inside the table
    pass(text, {}, {}, &lines, &cache, true);
    EXPECT_EQ(cache.tables->front().header, (QList<QString> {u"a"_qs, u"b"_qs}));

    std::vector<NoteBlockParser::TableLineRange> tables {{{0, 3}, {}, {}, {}}};
    std::vector<QStringView> ls {u"| a |", u"|---|", u"| 1 |", u"x", u"y | z"};
    EXPECT_TRUE(tableParseReusable({3}, ls, tables));
    EXPECT_FALSE(tableParseReusable({2}, ls, tables));
    EXPECT_FALSE(tableParseReusable({4}, ls, tables));
    EXPECT_FALSE(tableParseReusable({9}, ls, tables));
    EXPECT_TRUE(tableParseReusable({}, ls, tables));
}

TEST(BlockOverrides, SummaryLinesTable)
{
    const QString plain = u"<summary>Plan</summary>"_qs;
    const auto runs = summaryLineRuns(plain, 0);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ((*runs)[0].role, Role::toggleChevron);
    EXPECT_TRUE((*runs)[0].concealed && (*runs)[0].widthPreserving);
    EXPECT_EQ((*runs)[1].role, Role::toggleTitle);
    EXPECT_EQ(plain.mid((*runs)[1].range.location, (*runs)[1].range.length), u"Plan"_qs);

    const QString heading = u"<summary><h2>Big title</h2></summary>"_qs;
    const auto headed = summaryLineRuns(heading, 10);
    ASSERT_TRUE(headed);
    ASSERT_EQ(headed->size(), 5u);
    EXPECT_EQ((*headed)[2].toggleTitleHeadingLevel, 2);
    EXPECT_EQ(heading.mid((*headed)[2].range.location - 10, (*headed)[2].range.length), u"Big title"_qs);

    EXPECT_FALSE(summaryLineRuns(u"<summary>no close", 0));
}

TEST(BlockOverrides, TogglesHideMarkersAndCollapsedBodies)
{
    const QString text = noteOfLines({u"<details>", u"<summary>T</summary>", u"body", u"```", u"code", u"```",
        u"</details>", u"```", u"<details>", u"```"});
    const auto expanded = pass(text);
    EXPECT_EQ(expanded.line(0)[0].role, Role::toggleConcealed);
    EXPECT_EQ(expanded.line(1)[0].role, Role::toggleChevron);
    EXPECT_EQ(expanded.line(2)[0].role, Role::body);
    EXPECT_EQ(expanded.line(6)[0].role, Role::toggleConcealed);
    EXPECT_EQ(expanded.line(8)[0].role, Role::codeBlock); // a marker inside a fence stays code

    const auto collapsed = pass(text, {0});
    for (int line : {2, 3, 4, 5, 6})
        EXPECT_EQ(collapsed.line(line)[0].role, Role::toggleConcealed) << line;
    EXPECT_EQ(collapsed.line(1)[0].role, Role::toggleChevron);
}

TEST(BlockOverrides, TableOfContentsMarkersOutsideFences)
{
    const QString text = noteOfLines({u"  <!-- TOC -->", u"```", u"<!-- toc -->", u"```"});
    const auto runs = pass(text);
    EXPECT_EQ(runs.line(0)[0].role, Role::tocMarker);
    EXPECT_TRUE(runs.line(0)[0].concealed && runs.line(0)[0].widthPreserving);
    EXPECT_EQ(runs.line(2)[0].role, Role::codeBlock);
}

TEST(BlockOverrides, FoldedHeadingHidesItsSectionCodeIncluded)
{
    const QString text = noteOfLines({u"# A", u"text", u"```", u"code", u"```", u"# B", u"after"});
    const auto runs = pass(text, {}, {0});
    for (int line : {1, 2, 3, 4})
        EXPECT_EQ(runs.line(line)[0].role, Role::toggleConcealed) << line;
    EXPECT_EQ(runs.line(5)[0].role, Role::syntax);
    EXPECT_EQ(runs.line(6)[0].role, Role::body);
}
