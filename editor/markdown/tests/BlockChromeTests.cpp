#include "editor/markdown/BlockChrome.h"
#include "editor/markdown/EditorCoordinator.h"
#include "markdown/BlockOutline.h"

#include <QApplication>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Editor {
    TextView view;
    std::unique_ptr<EditorCoordinator> coordinator;
    explicit Editor(const QString& text, int height = 600)
    {
        view.resize(600, height);
        view.show();
        QApplication::processEvents();
        view.setString(text);
        coordinator = std::make_unique<EditorCoordinator>(view);
        view.layoutManager().ensureLayoutForTextContainer();
    }
    MarkdownGlyphLayoutManager& layout() { return coordinator->layoutManager(); }
    std::vector<TextRange> ranges() const
    {
        std::vector<TextRange> out;
        for (int i = 0; i < view.textStorage().paragraphCount(); ++i)
            out.push_back(view.textStorage().paragraphContentRange(i));
        return out;
    }
    BlockChrome::Result build(const std::optional<QSet<int>>& only = std::nullopt)
    {
        const QString text = view.string();
        return BlockChrome::blockGeometries(view, layout(), text, ranges(), layout().imageEmbeds(),
            BlockOutline::build(text), {}, nullptr, only, layout().columnWidth());
    }
};

} // namespace

TEST(BlockChrome, WindowsWidenOverValidLinesOnly)
{
    EXPECT_EQ(BlockChrome::widenedChromeWindow({5, 5}, QSet<int> {9, 2, -1, 80}, 50), (LineRange {2, 10}));
    EXPECT_EQ(BlockChrome::widenedChromeWindow({3, 7}, QSet<int> {5}, 50), (LineRange {3, 7}));
    EXPECT_EQ(BlockChrome::widenedChromeWindow({3, 7}, QSet<int> {-4, 99}, 50), (LineRange {3, 7}));
    EXPECT_EQ(BlockChrome::widenedChromeWindow({3, 7}, std::nullopt, 50), (LineRange {3, 7}));
    const std::vector<TextRange> lines {{0, 3}, {4, 5}, {10, 0}};
    EXPECT_EQ(BlockChrome::changedCharacterRange({1, 3}, lines), TextRange(4, 6));
    EXPECT_EQ(BlockChrome::changedCharacterRange({1, 4}, lines), TextRange(0, 0));
    EXPECT_EQ(BlockChrome::changedCharacterRange({2, 2}, lines), TextRange(0, 0));
}

// Frames follow the text; an empty heading's frame is its ink; a blank line between paragraphs fills the gap
// from the block above to its fragment's bottom; blocks outside the build-only lines stay empty and unqueried.
TEST(BlockChrome, BlockFramesBlanksAndTheBuildWindow)
{
    Editor e(u"First paragraph\n\n## \nSecond paragraph\n- item\n- item two\nlast"_qs);
    const auto result = e.build();
    const auto spans = BlockOutline::build(e.view.string());
    ASSERT_EQ(result.geometries.size(), spans.size());
    EXPECT_EQ(result.queriedSpanCount, int(spans.size()));
    double bottom = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& g = result.geometries[i];
        EXPECT_EQ(g.index, int(i));
        if (g.frame.height() > 0) {
            EXPECT_GE(g.frame.top(), bottom - 0.5) << i; // blocks never overlap
            bottom = g.frame.bottom();
        }
        if (spans[i].kind == BlockKind::heading) {
            EXPECT_EQ(g.glyphFrame, g.frame); // a concealed marker has no ink
        }
        if (spans[i].kind == BlockKind::blank) {
            ASSERT_GT(g.frame.height(), 0.5);
            EXPECT_EQ(g.frame.top(), result.geometries[i - 1].frame.bottom());
            EXPECT_EQ(g.glyphFrame.top(), g.frame.top() + std::min(g.frame.height() / 2, 5.0));
        }
        if (spans[i].kind == BlockKind::text && g.frame.height() > 0) {
            EXPECT_LE(g.glyphFrame.height(), g.frame.height() + 0.01);
            EXPECT_GT(g.glyphFrame.height(), 0);
        }
    }

    const auto windowed = e.build(QSet<int> {4, 5});
    int measured = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const bool inside = spans[i].lineRange.upperBound > 4 && spans[i].lineRange.lowerBound <= 5;
        if (inside) {
            EXPECT_EQ(windowed.geometries[i].frame, result.geometries[i].frame);
            ++measured;
        } else {
            EXPECT_EQ(windowed.geometries[i].frame.size(), QSizeF(0, 0)) << i;
        }
    }
    EXPECT_EQ(windowed.queriedSpanCount, measured);
}

// Typing in one paragraph of a long note measures only the blocks around the edit; the rest are copied (those
// after it moved by the probe's shift) and equal what a fresh build gives.
TEST(BlockChrome, AnEditMeasuresOnlyTheBlocksNearIt)
{
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("Paragraph %1 with a few words").arg(i) << QString();
    Editor e(lines.join(u'\n'), 4000);
    const int at = e.view.textStorage().paragraphContentRange(20).location + 5;
    e.view.setSelectedRange({at, 0}); // a pass after the layout settled, whose records the edit reuses
    QApplication::processEvents();
    e.view.insertText(u"typed words that wrap the paragraph over a second line of the column, and more"_qs);
    EXPECT_LE(e.coordinator->debugChromeQueriedSpanCount(), 6);
    const auto& chrome = e.coordinator->blockChromeGeometries();
    const auto fresh = e.build();
    ASSERT_EQ(chrome.size(), fresh.geometries.size());
    for (size_t i = 0; i < chrome.size(); ++i)
        if (chrome[i].frame.height() > 0) {
            EXPECT_NEAR(chrome[i].frame.top(), fresh.geometries[i].frame.top(), 0.01) << i;
            EXPECT_NEAR(chrome[i].frame.height(), fresh.geometries[i].frame.height(), 0.01) << i;
        }
}

// Typing at the start, the middle and the end of a long note of indented lists, quotes, blank lines and prose,
// with edits that keep the height and edits that wrap a line: the records kept from earlier builds equal a fresh
// build in every field, the handles' leading edge included.
TEST(BlockChrome, KeptRecordsEqualAFreshBuild)
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("Prose line %1 with words").arg(i) << QString() << QStringLiteral("  - nested item %1").arg(i)
              << QStringLiteral("- item %1").arg(i) << QString();
    Editor e(lines.join(u'\n'), 3000);
    struct Edit {
        int line;
        const char16_t* text;
    };
    const Edit edits[] = {
        {0, u"x"}, {0, u" and many more words that wrap this line over a second one of the column, surely"},
        {150, u"y"}, {150, u" and many more words that wrap this line over a second one of the column, surely"},
        {152, u"z"}, {299, u"w"}, {298, u"v"},
        // An edit far above moves everything below it, so what earlier builds knew of the blocks above the
        // next edit no longer holds.
        {10, u" and many more words that wrap this line over a second one of the column, surely"}, {298, u"u"},
        {297, u"t"},
    };
    for (const Edit& edit : edits) {
        const int at = e.view.textStorage().paragraphContentRange(edit.line).end();
        e.view.setSelectedRange({at, 0});
        QApplication::processEvents();
        e.view.insertText(QString::fromUtf16(edit.text));
        QApplication::processEvents();
        const auto& chrome = e.coordinator->blockChromeGeometries();
        const auto fresh = e.build();
        ASSERT_EQ(chrome.size(), fresh.geometries.size());
        // The running bottoms kept for the leading records are those of the records as they stand.
        const auto spans = BlockOutline::build(e.view.string());
        const auto& kept = e.coordinator->debugChromePrefixBottoms();
        ASSERT_LE(kept.valid, std::min(kept.after.size(), chrome.size()));
        double k = 0, bottom = 0;
        for (size_t n = 0; n < kept.valid; ++n) {
            if (!(spans[n].kind == BlockKind::blank && spans[n].lineRange.count() == 1))
                k = std::max(k, chrome[n].frame.bottom());
            if (chrome[n].frame.height() > 0 && chrome[n].index == int(n))
                bottom = std::max(bottom, chrome[n].frame.bottom());
            ASSERT_EQ(kept.after[n], std::make_pair(k, bottom)) << n << " after line " << edit.line;
        }
        // The empty last line holds no glyph, so it lies outside the chrome's window of lines in view.
        for (size_t i = 0; i + 1 < chrome.size(); ++i) {
            const auto& got = chrome[i];
            const auto& want = fresh.geometries[i];
            if (want.frame.height() <= 0 && got.frame.height() <= 0)
                continue;
            EXPECT_EQ(got.index, want.index);
            EXPECT_NEAR(got.frame.top(), want.frame.top(), 0.01) << i << " after line " << edit.line;
            EXPECT_NEAR(got.frame.height(), want.frame.height(), 0.01) << i << " after line " << edit.line;
            EXPECT_NEAR(got.frame.left(), want.frame.left(), 0.01) << i;
            EXPECT_NEAR(got.glyphFrame.top(), want.glyphFrame.top(), 0.01) << i << " after line " << edit.line;
            EXPECT_NEAR(got.glyphFrame.height(), want.glyphFrame.height(), 0.01) << i;
            EXPECT_NEAR(got.columnLeadingEdge, want.columnLeadingEdge, 0.01) << i << " after line " << edit.line;
        }
    }
    EXPECT_LE(e.coordinator->debugChromeQueriedSpanCount(), 6);
}

// Table handles: one geometry per table in the build range, copied when unchanged.
TEST(BlockChrome, TableGeometryPerGridInTheBuildRange)
{
    const QString table = u"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"_qs;
    Editor e(table + u"\n\ntext\n\n"_qs + table + u"\n\nmore\n\n"_qs + table);
    const auto& grids = e.layout().tableGrids();
    ASSERT_EQ(grids.size(), 3u);
    const auto all = BlockChrome::tableGeometries(e.view, e.layout(), grids, nullptr, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    for (const auto& g : all) {
        EXPECT_EQ(g.rowYBands.size(), 3); // header and two rows
        EXPECT_EQ(g.columnXBands.size(), 2);
        EXPECT_GT(g.frame.height(), 0);
    }
    EXPECT_LT(all[0].frame.bottom(), all[1].frame.top());
    const auto second = BlockChrome::tableGeometries(e.view, e.layout(), grids, nullptr,
        TextRange(grids[1].blockRange.location + 2, 1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], all[1]);
    const BlockChrome::TableReuse reuse {all,
        {ChromeGeometryReuse::TableReuse::verbatim, ChromeGeometryReuse::TableReuse::shift,
            ChromeGeometryReuse::TableReuse::rebuild},
        7};
    const auto reused = BlockChrome::tableGeometries(e.view, e.layout(), grids, &reuse, std::nullopt);
    ASSERT_EQ(reused.size(), 3u);
    EXPECT_EQ(reused[0], all[0]);
    EXPECT_EQ(reused[1].frame, all[1].frame.translated(0, 7));
    EXPECT_EQ(reused[1].rowYBands[0].lower, all[1].rowYBands[0].lower + 7);
    EXPECT_EQ(reused[1].columnXBands, all[1].columnXBands);
    EXPECT_EQ(reused[2], all[2]);
    EXPECT_EQ(e.coordinator->tableChromeGeometries().size(), 3u);
}

// A paragraph reaching screens below the view is measured only near it, yet its frame still spans it from its
// first line to its bottom, so its handle and hover reach every line of it; the lines past the view stay unlaid.
TEST(BlockChrome, ALongParagraphsFrameSpansItWithoutLayingItOutWhole)
{
    const QString paragraph = u"words of one long paragraph that wraps over many lines "_qs.repeated(700);
    Editor e(u"Before\n\n"_qs + paragraph + u"\n\nAfter"_qs, 400);
    LayoutManager& layout = e.layout();
    layout.invalidateLayoutForCharacterRange({0, int(e.view.string().size())});
    const quint64 before = layout.laidOutCharacterCount();
    const auto result = e.build();
    EXPECT_LT(layout.laidOutCharacterCount() - before, quint64(paragraph.size() / 3));
    const int at = int(e.view.string().indexOf(u"words"_qs));
    const auto spans = BlockOutline::build(e.view.string());
    const auto span = std::find_if(
        spans.begin(), spans.end(), [](const BlockSpan& s) { return s.lineRange.lowerBound == 2; });
    ASSERT_NE(span, spans.end());
    const auto& frame = result.geometries[size_t(span - spans.begin())].frame;
    const QPointF origin = e.view.textContainerOrigin();
    EXPECT_NEAR(frame.top(), origin.y() + layout.lineFragmentUsedRectForGlyphAtIndex(at).top(), 0.5);

    // Laid out whole, the paragraph ends inside the frame's bottom (give or take its spacing below).
    layout.ensureLayoutForTextContainer();
    const QRectF last = layout.lineFragmentUsedRectForGlyphAtIndex(at + int(paragraph.size()) - 1);
    EXPECT_GE(frame.bottom(), origin.y() + last.bottom() - 0.02 * frame.height());
    EXPECT_LE(frame.bottom(), origin.y() + last.bottom() + 0.02 * frame.height());
}

// A paragraph's ink band, worked out by lines and runs, is the one its visible glyphs give one by one: each
// glyph's font band about its line's baseline, across the used widths of its lines.
TEST(BlockChrome, AParagraphsInkIsTheBandOfItsVisibleGlyphs)
{
    Editor e(u"Some `code` and **bold** words, a [[link]] and _slant_ that wrap over lines "_qs.repeated(6)
        + u"\n\n# Heading"_qs);
    MarkdownGlyphLayoutManager& layout = e.layout();
    const TextStorage& storage = e.view.textStorage();
    const QPointF origin = e.view.textContainerOrigin();
    for (const int paragraph : {0, 2}) {
        SCOPED_TRACE(paragraph);
        const TextRange content = storage.paragraphContentRange(paragraph);
        const TextRange glyphs = layout.glyphRangeForCharacterRange(content);
        double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
        for (int i = content.location; i < content.end(); ++i) {
            const TextAttributes attributes = storage.attributes(i);
            const QFont* font = attributes.fontIfPresent();
            if (attributes.isConcealed() || !font)
                continue;
            const QFontMetricsF metrics(*font);
            const LineFragment line = layout.lineFragmentForGlyphAtIndex(i);
            const double baseline = line.rect.top() + layout.locationForGlyphAtIndex(i).y();
            top = std::min(top, baseline - metrics.ascent());
            bottom = std::max(bottom, baseline + metrics.descent());
            left = std::min(left, line.usedRect.left());
            right = std::max(right, line.usedRect.right());
        }
        const auto ink = BlockChrome::glyphInkRect(layout, glyphs, origin);
        ASSERT_TRUE(ink);
        EXPECT_EQ(*ink, QRectF(origin.x() + left, origin.y() + top, right - left, bottom - top));
        int lines = 0;
        layout.enumerateLineFragmentsForGlyphRange(glyphs, [&](const QRectF&, const QRectF&, TextRange) {
            ++lines;
            return true;
        });
        EXPECT_GE(lines, paragraph == 0 ? 4 : 1);
    }
}
