#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/ProvenanceGutter.h"

#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString note = QStringLiteral("Model wrote this\nover three\nlines here\n\nA typed paragraph");

std::vector<TextRange> rangesOf(const QString& text)
{
    std::vector<TextRange> ranges;
    int start = 0;
    for (const QString& line : text.split(u'\n')) {
        ranges.push_back({start, int(line.size())});
        start += int(line.size()) + 1;
    }
    return ranges;
}

// The blocks of the first three lines from the model (turns 4 to 7), the typed block with a matching hash but
// a typed origin.
ProvenanceIndex indexFor(const QString& text)
{
    const auto blocks = ProvenanceGutter::parseBlocks(text);
    ProvenanceIndex index;
    for (int i = 0; i < int(blocks.size()); ++i)
        if (blocks[size_t(i)].firstLine < 3)
            index.rows.insert(
                i, {i, NoteProvenance::contentHash(blocks[size_t(i)].visibleText), BlockOrigin::ai(4, 7)});
    const int typed = int(blocks.size()) - 1;
    index.rows.insert(
        typed, {typed, NoteProvenance::contentHash(blocks[size_t(typed)].visibleText), BlockOrigin::typed()});
    return index;
}

} // namespace

TEST(ProvenanceGutter, BarsFollowUnchangedModelBlocks)
{
    const ProvenanceIndex index = indexFor(note);
    ProvenanceGutterCache cache;
    auto bars = ProvenanceGutter::updateBars(index, cache, note, rangesOf(note), false, false);
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->size(), 3u); // one per line the model wrote, none for the typed block
    EXPECT_EQ((*bars)[0].lineRange, rangesOf(note)[0]);
    EXPECT_EQ((*bars)[2].tooltip, ProvenanceGutterPlan::tooltip(4, 7));
    EXPECT_EQ((*bars)[0].tooltip, (*bars)[1].tooltip);

    // Unchanged text with a cache: the bars stay as they are.
    EXPECT_FALSE(ProvenanceGutter::updateBars(index, cache, note, rangesOf(note), true, false));

    // An edit to the model's block loses its bars; restoring the exact text brings them back.
    const QString edited = QString(note).replace(QStringLiteral("three"), QStringLiteral("four"));
    bars = ProvenanceGutter::updateBars(index, cache, edited, rangesOf(edited), false, false);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->size(), 2u);
    EXPECT_TRUE(
        std::none_of(bars->begin(), bars->end(), [&](const auto& b) { return b.lineRange == rangesOf(edited)[1]; }));
    bars = ProvenanceGutter::updateBars(index, cache, note, rangesOf(note), false, false);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->size(), 3u);

    // The compact layout has no gutter; no provenance leaves everything alone.
    bars = ProvenanceGutter::updateBars(index, cache, note, rangesOf(note), false, true);
    ASSERT_TRUE(bars);
    EXPECT_TRUE(bars->empty());
    EXPECT_FALSE(ProvenanceGutter::updateBars(ProvenanceIndex::empty(), cache, note, rangesOf(note), false, false));
}

TEST(ProvenanceGutter, PlacesBarsLeftOfTheTextAndAnswersTooltips)
{
    TextView view;
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    view.setString(note);
    EditorCoordinator coordinator(view);
    coordinator.setProvenance(indexFor(note));
    MarkdownGlyphLayoutManager& layout = coordinator.layoutManager();
    ASSERT_EQ(layout.provenanceBars().size(), 3u);
    const double padding = layout.textContainer().lineFragmentPadding();

    const auto rects = ProvenanceGutter::barRects(layout, layout.provenanceBars(), {0, int(note.size())}, QPointF(40, 10));
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_DOUBLE_EQ(rects[0].left(), 40 + padding - ProvenanceGutter::barOffset);
    EXPECT_DOUBLE_EQ(rects[0].width(), ProvenanceGutter::barWidth);
    EXPECT_DOUBLE_EQ(rects[0].top(), 10 + layout.lineFragmentUsedRectForGlyphAtIndex(0).top());
    // A column with no room left of the text paints no bar.
    EXPECT_TRUE(ProvenanceGutter::barRects(layout, layout.provenanceBars(), {0, int(note.size())}, QPointF(10, 0)).empty());

    const QRectF second = layout.lineFragmentUsedRectForGlyphAtIndex(rangesOf(note)[1].location);
    EXPECT_EQ(ProvenanceGutter::tooltipAt(layout, layout.provenanceBars(), second.center().y()),
        ProvenanceGutterPlan::tooltip(4, 7));
    const QRectF typed = layout.lineFragmentUsedRectForGlyphAtIndex(rangesOf(note)[4].location);
    EXPECT_EQ(ProvenanceGutter::tooltipAt(layout, layout.provenanceBars(), typed.center().y()), std::nullopt);

    // A margin of 100 gives a strip 64 wide ending at the text.
    EXPECT_EQ(ProvenanceGutter::tooltipStrip(95, 5, 300), QRectF(36, 0, 64, 300));
    EXPECT_TRUE(ProvenanceGutter::tooltipStrip(-5, 0, 300).isEmpty());

    // Typing into a line the model wrote takes its bar away.
    view.setSelectedRange({3, 0});
    view.insertText(QStringLiteral("x"));
    EXPECT_EQ(layout.provenanceBars().size(), 2u);
}
