#include "editor/markdown/ChromeReuse.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/HitRects.h"
#include "markdown/StyleRuns.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <random>

using namespace tollvane;
using Reuse = ChromeGeometryReuse;

TEST(ChromeGeometryReuse, RunsDifferIgnoresAWholeLineMove)
{
    const QString before = QStringLiteral("intro\n**bold** é word");
    const QString after = QStringLiteral("longer intro\n**bold** é word");
    const auto a = MarkdownEditorStyle::styleRuns(before);
    const auto b = MarkdownEditorStyle::styleRuns(after);
    EXPECT_FALSE(Reuse::runsDiffer(a.line(1), b.line(1), before, after));
    std::vector<MarkdownEditorStyle::StyleRun> changed(b.line(1).begin(), b.line(1).end());
    ASSERT_FALSE(changed.empty());
    auto delimiterOnly = changed;
    delimiterOnly[0].isEmphasisDelimiter = !delimiterOnly[0].isEmphasisDelimiter;
    EXPECT_FALSE(Reuse::runsDiffer(a.line(1), delimiterOnly, before, after));
    changed[0].role = changed[0].role == MarkdownEditorStyle::Role::bold ? MarkdownEditorStyle::Role::body
                                                                         : MarkdownEditorStyle::Role::bold;
    EXPECT_TRUE(Reuse::runsDiffer(a.line(1), changed, before, after));
    EXPECT_TRUE(Reuse::runsDiffer(a.line(1), a.line(0), before, before));
    EXPECT_FALSE(Reuse::runsDiffer({}, {}, before, after));
}

TEST(ChromeGeometryReuse, SpanRequeryPlans)
{
    std::vector<BlockSpan> spans;
    for (int i = 0; i < 6; ++i)
        spans.push_back({i, LineRange {i * 2, i * 2 + 2}, BlockKind::text});
    struct Case {
        LineRange changed;
        std::optional<Reuse::BlockPlan> plan;
    };
    const Case cases[] = {
        {{4, 5}, Reuse::BlockPlan {2, 4, 3}}, // only span 2 touched: span 3 probes the shift
        {{10, 11}, Reuse::BlockPlan {5, 6, std::nullopt}}, // the last span has no probe
        {{0, 0}, Reuse::BlockPlan {0, 0, std::nullopt}}, // nothing changed, equal spans
        {{40, 41}, std::nullopt}, // no span touched
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reuse::spanRequeryPlan(spans, spans, c.changed, false), c.plan) << c.changed.lowerBound;
    auto other = spans;
    other[0].kind = BlockKind::heading;
    EXPECT_FALSE(Reuse::spanRequeryPlan(spans, other, {0, 0}, false));
    EXPECT_FALSE(Reuse::spanRequeryPlan(spans, other, {4, 5}, false)); // a difference outside the touched spans
    EXPECT_TRUE(Reuse::spanRequeryPlan(spans, other, {4, 5}, true));
    EXPECT_FALSE(Reuse::spanRequeryPlan({}, spans, {4, 5}, true));
}

// The bisecting plan agrees with the plain one over outlines of every shape: empty spans, spans sharing lines,
// changes before, inside, across and after them.
TEST(ChromeGeometryReuse, InOrderPlanMatchesThePlainPlan)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<BlockSpan> spans;
        int line = 0;
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i) {
            const int start = line + int(random() % 3) - (line > 0 && random() % 5 == 0 ? 1 : 0);
            const int length = int(random() % 4); // 0: an empty span
            spans.push_back({i, LineRange {start, start + length}, BlockKind::text});
            line = std::max(line, start + length);
        }
        if (!Reuse::spansInOutlineOrder(spans))
            continue;
        for (int lo = -1; lo <= line + 1; ++lo)
            for (int hi = lo - 1; hi <= line + 2; ++hi)
                EXPECT_EQ(Reuse::spanRequeryPlanInOrder(spans, {lo, hi}), Reuse::spanRequeryPlan(spans, spans, {lo, hi}, true))
                    << "trial " << trial << " change " << lo << ".." << hi;
    }
    std::vector<BlockSpan> unordered {{0, {0, 2}, BlockKind::text}, {1, {1, 1}, BlockKind::blank}};
    EXPECT_FALSE(Reuse::spansInOutlineOrder(unordered)); // the second ends before the first
    unordered = {{0, {0, 2}, BlockKind::text}, {2, {2, 3}, BlockKind::text}};
    EXPECT_FALSE(Reuse::spansInOutlineOrder(unordered)); // an index away from its position
}

TEST(ChromeGeometryReuse, ShiftsAndTablePlans)
{
    const BlockHover::BlockGeometry cached {0, QRectF(10, 100, 300, 40), QRectF(20, 104, 280, 30), 10};
    auto moved = cached;
    moved.frame.translate(0, 18);
    moved.glyphFrame.translate(0, 18);
    EXPECT_EQ(Reuse::verticalShift(cached, moved), 18.0);
    moved.glyphFrame.translate(0, 0.02);
    EXPECT_FALSE(Reuse::verticalShift(cached, moved));

    const Reuse::TableShape first {TextRange(100, 50), {0, 80, 160}, 3, {0, 0, 0}};
    const Reuse::TableShape second {TextRange(300, 50), {0, 80, 160}, 2, {0, 0}};
    using R = Reuse::TableReuse;
    EXPECT_EQ(Reuse::tableReusePlan({first, second}, {first, second}, TextRange(10, 3)),
        (std::vector<R> {R::shift, R::shift}));
    EXPECT_EQ(Reuse::tableReusePlan({first, second}, {first, second}, TextRange(200, 3)),
        (std::vector<R> {R::verbatim, R::shift}));
    EXPECT_EQ(Reuse::tableReusePlan({first, second}, {first, second}, TextRange(310, 3)),
        (std::vector<R> {R::verbatim, R::rebuild}));
    auto wider = first;
    wider.columnBoundaries.push_back(240);
    EXPECT_FALSE(Reuse::tableReusePlan({first, second}, {wider, second}, TextRange(200, 3)));
    EXPECT_FALSE(Reuse::tableReusePlan({first}, {first, second}, TextRange(200, 3)));

    WidgetCacheReuse::Snapshot snapshot;
    snapshot.bulletMarkers = {TextRange(39, 2), TextRange(40, 2)};
    snapshot.orderedMarkers = {{TextRange(50, 2), QStringLiteral("2.")}};
    snapshot.checkboxMarkers = {{45, 5, true}};
    const auto shifted = WidgetCacheReuse::shifted(snapshot, 40, -3);
    EXPECT_EQ(shifted.bulletMarkers, (std::vector<TextRange> {TextRange(39, 2), TextRange(37, 2)}));
    EXPECT_EQ(shifted.orderedMarkers[0].range, TextRange(47, 2));
    EXPECT_EQ(shifted.orderedMarkers[0].rendered, QStringLiteral("2."));
    EXPECT_EQ(shifted.checkboxMarkers[0], (CheckboxHit::Marker {42, 5, true}));
}

TEST(StyledPayloadLRU, EvictsTheLeastRecentlyRead)
{
    StyledPayloadLRU<int, QString> cache(8);
    for (int i = 0; i < 8; ++i)
        cache.insert(i, QString::number(i));
    ASSERT_TRUE(cache.lookup(0)); // now the most recent
    cache.insert(8, QStringLiteral("8"));
    EXPECT_EQ(cache.storage.size(), 8);
    EXPECT_FALSE(cache.lookup(1));
    EXPECT_TRUE(cache.lookup(0));
    EXPECT_EQ(cache.order.back(), 0);
}

TEST(HitRects, CheckboxesLinksAndEmbedSync)
{
    TextView view;
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    view.setString(QStringLiteral("- [ ] task\nSee [[Known]] and [[Missing]] and [label](https://example.com)\n![[a.png]]"));
    EditorCoordinator coordinator(view);
    coordinator.setResolvers({}, [](QStringView title) { return title == u"Known"; });
    auto& layout = coordinator.layoutManager();
    layout.ensureLayoutForTextContainer();
    const QPointF origin = view.textContainerOrigin();

    const auto boxes = HitRects::checkboxHitRects(layout, origin, CheckboxHit::markers(view.string()));
    ASSERT_EQ(boxes.size(), 1u);
    const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(0);
    EXPECT_DOUBLE_EQ(boxes[0].left(), origin.x() + used.left() - 2);
    EXPECT_GT(boxes[0].width(), 4);

    const auto runs = MarkdownEditorStyle::styleRuns(view.string());
    MarkdownEditorStyle::StyleRunsRequest request;
    request.wikilinkResolves = [](QStringView title) { return title == u"Known"; };
    const auto styled = MarkdownEditorStyle::styleRuns(view.string(), request);
    const auto wikilinks = HitRects::resolvedWikilinkRanges(styled);
    ASSERT_EQ(wikilinks.size(), 1u);
    EXPECT_EQ(view.string().mid(wikilinks[0].location, wikilinks[0].length), QStringLiteral("Known"));
    EXPECT_EQ(HitRects::linkLabelRanges(styled).size(), 1u);
    const auto cursors = HitRects::inTextCursorRects(layout, origin, wikilinks);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_GT(cursors[0].width(), 0);

    // Heights the records and a fresh pass disagree on.
    std::vector<TextRange> ranges;
    for (int i = 0; i < view.textStorage().paragraphCount(); ++i)
        ranges.push_back(view.textStorage().paragraphContentRange(i));
    EXPECT_EQ(HitRects::embedHeightDivergence(layout, {{2, 200}}, ranges), QSet<int>({2}));
    EXPECT_TRUE(HitRects::embedHeightDivergence(layout, {}, ranges).isEmpty());
    HitRects::invalidateDisplayForEmbedShift(view, {-1}, ranges); // nothing happens for a bad line
    HitRects::invalidateDisplayForEmbedShift(view, {7}, ranges);

    std::vector<QStringView> lines {u"text", u"  ```swift", u"code", u"", u"```", u"after"};
    EXPECT_EQ(HitRects::fenceInteriorLineIndices(lines, u"  ```swift"), QSet<int>({2, 3}));
    EXPECT_TRUE(HitRects::fenceInteriorLineIndices(lines, u"no fences").isEmpty());
}
