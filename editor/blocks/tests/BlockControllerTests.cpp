#include "editor/blocks/BlockController.h"

#include <gtest/gtest.h>

using namespace tollvane;
using S = BlockSelection::State;
using D = BlockSelection::Direction;

namespace {

// The editor as the controller sees it: a text, a selection, the collapsed toggles and a clipboard.
class TextHost : public BlockEditorHost {
public:
    explicit TextHost(QString t) : m_text(std::move(t)) {}
    QString text() const override { return m_text; }
    quint64 textGeneration() const override { return m_generation; }
    int selectionLocation() const override { return m_loc; }
    int selectionLength() const override { return m_len; }
    void setSelection(int l, int n) override { m_loc = l, m_len = n; }
    void applyWholeDocumentReplacement(const QString& t, int caret) override
    {
        m_text = t;
        ++m_generation;
        m_loc = caret;
        m_len = 0;
        ++edits;
    }
    QSet<int> collapsedToggles() const override { return collapsed; }
    void setCollapsedToggles(const QSet<int>& o) override { collapsed = o; }
    void writeBlocksToClipboard(const QString& md) override { clipboard = md; }
    std::optional<QString> clipboardBlocks() const override { return clipboard; }
    std::optional<QString> clipboardPlainText() const override { return clipboard; }
    QSet<int> collapsed;
    std::optional<QString> clipboard;
    int edits = 0;

private:
    QString m_text;
    quint64 m_generation = 1;
    int m_loc = 0, m_len = 0;
};

const QString toggle = u"<details>\n<summary>T</summary>\nbody\n</details>"_qs;

} // namespace

TEST(BlockController, TypingOverNonContiguousSelectionKeepsTheBlocksBetween)
{
    TextHost host(u"a\nb\nc\nd\ne\nf"_qs);
    BlockController c(host);
    c.setState(S::blocks({2, 5}, 2));
    ASSERT_TRUE(c.handleTypedReplacement(u"x"_qs));
    EXPECT_EQ(host.text(), u"a\nb\nx\nd\ne"_qs);
    EXPECT_EQ(host.selectionLocation(), 5); // right after the typed text
    EXPECT_EQ(c.state(), S::textCaret());
}

TEST(BlockController, StaleSelectionIsDroppedBeforeActing)
{
    TextHost host(u"a\nb"_qs);
    BlockController c(host);
    c.setState(S::blocks({1, 6}, 6));
    EXPECT_TRUE(c.handleArrow(D::up, false));
    EXPECT_EQ(c.state(), S::blocks({0}, 0));
    c.setState(S::blocks({1, 6}, 6));
    ASSERT_TRUE(c.handleDelete());
    EXPECT_EQ(host.text(), u"a"_qs);
}

TEST(BlockController, MultiBlockMoveKeepsEveryMovedToggleCollapsed)
{
    // Toggles T and U, both collapsed, are selected and moved down past W, which is open.
    const auto make = [](const char* title) {
        return u"<details>\n<summary>"_qs + QString::fromUtf8(title) + u"</summary>\nbody\n</details>"_qs;
    };
    TextHost host(make("T") + u"\n"_qs + make("U") + u"\n"_qs + make("W"));
    host.collapsed = {0, 1};
    BlockController c(host);
    c.setState(S::blocks({1, 5}, 1));
    ASSERT_TRUE(c.handleMove(D::down));
    EXPECT_EQ(host.text(), make("W") + u"\n"_qs + make("T") + u"\n"_qs + make("U"));
    EXPECT_EQ(host.collapsed, (QSet<int> {1, 2}));
    EXPECT_TRUE(c.state().isBlocks());
}

TEST(BlockController, EscapeSelectsTheWholeQuoteRunAndDeleteClearsIt)
{
    TextHost host(u"p\n> a\n> b\n> c\nq"_qs);
    host.setSelection(6, 0);
    BlockController c(host);
    ASSERT_TRUE(c.handleEscape());
    EXPECT_EQ(c.state(), S::blocks({1, 2, 3}, 2));
    ASSERT_TRUE(c.handleDelete());
    EXPECT_EQ(host.text(), u"p\nq"_qs);
    EXPECT_EQ(host.selectionLocation(), 2);
    EXPECT_EQ(c.state(), S::none());
}

TEST(BlockController, CommandATwiceCopyAndPasteReplace)
{
    TextHost host(u"one\ntwo\nthree\nfour"_qs);
    host.setSelection(5, 0);
    BlockController c(host);
    c.handleCommandA();
    EXPECT_EQ(c.state(), S::textRange());
    EXPECT_EQ(host.selectionLength(), 3);
    c.handleCommandA();
    EXPECT_EQ(c.state(), S::blocks({0, 1, 2, 3}, 1));
    c.setState(S::blocks({0, 1}, 0));
    ASSERT_TRUE(c.copySelection());
    EXPECT_EQ(host.clipboard, u"one\ntwo\n"_qs);
    c.setState(S::blocks({2, 3}, 2));
    ASSERT_TRUE(c.pasteReplace());
    EXPECT_EQ(host.text(), u"one\ntwo\none\ntwo"_qs);
}

TEST(BlockController, DuplicateCollapsedToggleCopiesItCollapsed)
{
    TextHost host(toggle + u"\nz"_qs);
    host.collapsed = {0};
    host.setSelection(12, 0); // the summary line
    BlockController c(host);
    ASSERT_TRUE(c.duplicate());
    EXPECT_EQ(host.text(), toggle + u"\n"_qs + toggle + u"\nz"_qs);
    EXPECT_EQ(host.collapsed, (QSet<int> {0, 1}));
}

TEST(BlockController, MenuActionsAndItems)
{
    const auto items = BlockChromeMenuModel::items(0, 1);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0].destructive);
    EXPECT_FALSE(items[2].enabled);
    EXPECT_FALSE(items[3].enabled);
    TextHost host(u"a\nb\nc"_qs);
    BlockController c(host);
    ASSERT_TRUE(c.performBlockAction(BlockChromeMenuModel::Action::moveDown, 0));
    EXPECT_EQ(host.text(), u"b\na\nc"_qs);
    EXPECT_EQ(host.selectionLocation(), 2);
    ASSERT_TRUE(c.performBlockAction(BlockChromeMenuModel::Action::delete_, 2));
    EXPECT_EQ(host.text(), u"b\na"_qs);
    EXPECT_FALSE(c.performBlockAction(BlockChromeMenuModel::Action::moveUp, 0));
}

TEST(BlockController, DragGapsRefuseNoOpsAndSnapOutOfFences)
{
    TextHost host(u"a\nb\nc\n```\nx\n```\nd"_qs);
    BlockController c(host);
    std::vector<BlockHover::BlockGeometry> geo;
    for (int i = 0; i < 7; ++i)
        geo.push_back({i, QRectF(0, i * 20, 300, 20), QRectF(0, i * 20 + 2, 100, 16), 0});
    EXPECT_FALSE(BlockDrop::target({5, 45}, geo, 1)); // gap 2: right after the source
    EXPECT_EQ(BlockDrop::target({5, 500}, geo, 0), 7);
    c.beginDrag(0, geo);
    EXPECT_EQ(c.updateDrag({5, 85}, geo), 3); // gap 4 inside the fence snaps before it
    ASSERT_TRUE(c.endDrag());
    EXPECT_EQ(host.text(), u"b\nc\na\n```\nx\n```\nd"_qs);
    EXPECT_FALSE(c.isDragging());
    c.beginDrag(0, geo);
    c.updateDrag({5, 500}, geo);
    c.cancelDrag();
    EXPECT_FALSE(c.endDrag());
    EXPECT_EQ(host.edits, 1);
}

namespace {

BlockHover::BlockGeometry geo(int i, double top, double bottom, double lead = 100)
{
    return {i, QRectF(lead - 10, top, 500, bottom - top), QRectF(lead, top + 2, 300, bottom - top - 4), lead};
}

TEST(BlockHover, ZonesAndBandsFromTheGeometry)
{
    const std::vector<BlockHover::BlockGeometry> blocks {geo(0, 10, 30), geo(1, 40, 60), geo(2, 60, 80)};
    using Z = BlockHover::Zone;
    const struct {
        QPointF point;
        Z zone;
        std::optional<int> band;
        const char* why;
    } cases[] = {
        {{36, 20}, Z::plus(0), 0, "lead - 64 is the plus"},
        {{58, 20}, Z::handle(0), 0, "lead - 42 is the handle"},
        {{99, 20}, Z::handle(0), 0, "lead - 1 is still the handle"},
        {{100, 20}, Z {}, 0, "the column edge is no zone, the band still counts"},
        {{35.5, 20}, Z {}, 0, "lead - 64.5 is outside"},
        {{50, 34.9}, Z::plus(0), 0, "the upper half of a gap belongs to the upper block"},
        {{50, 35}, Z::plus(1), 1, "the midpoint goes to the lower block"},
        {{50, 5}, Z {}, std::nullopt, "above the first block"},
        {{50, 85}, Z {}, std::nullopt, "below the last block"},
        {{20, 50}, Z {}, std::nullopt, "further left than the frame minus 64"},
        {{400, 70}, Z {}, 2, "over the text the band follows"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockHover::decide(c.point, blocks), c.zone) << c.why;
        EXPECT_EQ(BlockHover::hoveredBlock(c.point, blocks), c.band) << c.why;
    }
    // Out of order or overlapping: unusable.
    const std::vector<BlockHover::BlockGeometry> overlapping {geo(0, 10, 45), geo(1, 40, 60)};
    EXPECT_EQ(BlockHover::decide({50, 20}, overlapping), Z {});
    EXPECT_EQ(BlockHover::hoveredBlock({50, 20}, overlapping), std::nullopt);
    // One block: the band is its frame exactly.
    EXPECT_EQ(BlockHover::hoveredBlock({50, 10}, {geo(0, 10, 30)}), std::optional<int>(0));
    EXPECT_EQ(BlockHover::hoveredBlock({50, 30}, {geo(0, 10, 30)}), std::nullopt);
}

TEST(BlockHover, AQuoteRunIsOneTargetAndOneBand)
{
    const std::vector<BlockHover::BlockGeometry> blocks {
        geo(0, 0, 20), geo(1, 20, 40), geo(2, 40, 60), geo(3, 60, 80), geo(4, 90, 110)};
    const std::vector<LineRange> runs {{1, 4}};
    const auto g = BlockHover::grouped(blocks, runs);
    ASSERT_EQ(g.geometries.size(), 3u);
    EXPECT_EQ(g.headBaseIndex, (std::vector<int> {0, 1, 4}));
    EXPECT_EQ(g.geometries[1].index, 1);
    EXPECT_EQ(g.geometries[1].frame, QRectF(90, 20, 500, 60));
    EXPECT_EQ(BlockHover::bandFrame(2, blocks, runs), QRectF(90, 22 - 5, 500, 56 + 10));
    EXPECT_EQ(BlockHover::bandFrame(5, blocks, runs), std::nullopt);
    // Highlights: a run merges into one frame; neighbours keep 4 points apart.
    const auto frames = BlockHover::highlightFrames({0, 2, 3, 4}, blocks, runs);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].top() - frames[i - 1].bottom(), 4 - 1e-9);
    EXPECT_EQ(BlockHover::overlayFrame(blocks[0]), QRectF(36, 10 - 11, 44, 22));
}

TEST(CanvasClickAndMarquee, Decisions)
{
    const QRectF column(100, 0, 400, 300);
    EXPECT_EQ(CanvasClick::decide({50, 100}, column, {}), CanvasClick::Decision::marquee);
    EXPECT_EQ(CanvasClick::decide({550, 100}, column, {}), CanvasClick::Decision::marquee);
    EXPECT_EQ(CanvasClick::decide({50, 350}, column, {}), CanvasClick::Decision::text) << "below the column";
    EXPECT_EQ(CanvasClick::decide({200, 100}, column, {}), CanvasClick::Decision::text);
    EXPECT_EQ(CanvasClick::decide({50, 100}, column, {QRectF(40, 90, 20, 20)}), CanvasClick::Decision::chrome);

    // Two rects 4 apart with a gap of 8: their facing edges move 2 points each.
    const auto apart = MarqueeSelection::separated({QRectF(0, 0, 10, 20), QRectF(0, 24, 10, 20)}, 8);
    EXPECT_EQ(apart[0], QRectF(0, 0, 10, 18));
    EXPECT_EQ(apart[1], QRectF(0, 26, 10, 18));
    const std::vector<BlockHover::BlockGeometry> blocks {geo(0, 10, 30), geo(1, 40, 60)};
    EXPECT_TRUE(MarqueeSelection::blocks(QRectF(0, 0, 50, 5), blocks).isEmpty());
    EXPECT_EQ(MarqueeSelection::anchor(QRectF(0, 0, 50, 5), blocks), std::nullopt);
    EXPECT_EQ(MarqueeSelection::blocks(QRectF(80, 20, 100, 30), blocks), (QSet<int> {0, 1}));
    EXPECT_EQ(MarqueeSelection::anchor(QRectF(80, 45, 100, 30), blocks), std::optional<int>(1));
}

TEST(BlockController, MarqueeClicksPlusAndTurnInto)
{
    const std::vector<BlockHover::BlockGeometry> blocks {geo(0, 10, 30), geo(1, 40, 60), geo(2, 70, 90)};
    const QRectF column(100, 10, 400, 80);
    TextHost host(u"one\ntwo\nthree"_qs);
    BlockController c(host);
    // Inside the column a press is text; beside it a marquee starts.
    EXPECT_FALSE(c.beginMarquee({200, 20}, blocks, column));
    EXPECT_FALSE(c.beginMarquee({50, 20}, {}, column));
    ASSERT_TRUE(c.beginMarquee({50, 20}, blocks, column));
    EXPECT_EQ(c.state().kind, S::Case::marqueeInProgress);
    EXPECT_TRUE(c.handleDelete()) << "Backspace during a marquee is swallowed";
    c.updateMarquee({150, 50});
    c.endMarquee(blocks, {});
    EXPECT_EQ(c.state(), S::blocks({0, 1}, 0));
    EXPECT_FALSE(c.marqueeAnchor());
    // A press that neither moved nor hit anything places the caret.
    ASSERT_TRUE(c.beginMarquee({50, 35}, blocks, column));
    c.endMarquee(blocks, [](QPointF) { return 5; });
    EXPECT_EQ(c.state().kind, S::Case::none);
    EXPECT_EQ(host.selectionLocation(), 5);

    // A plain click ends a block selection and goes on; Shift-click extends from the caret's block.
    c.setState(S::blocks({2}, 2));
    EXPECT_FALSE(c.handleBlockSelectionClick(0, 0, false, false));
    EXPECT_EQ(c.state().kind, S::Case::textCaret);
    host.setSelection(0, 0);
    EXPECT_TRUE(c.handleBlockSelectionClick(2, 9, true, false));
    EXPECT_EQ(c.state(), S::blocks({0, 1, 2}, 0));
    EXPECT_FALSE(c.handleBlockSelectionClick(std::nullopt, 0, false, false));

    // Plus: after a paragraph a "/" line; after a toggle's close line; a list item continues.
    const auto plus = c.plusEdit(0);
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->text, u"one\n/\ntwo\nthree"_qs);
    EXPECT_EQ(plus->caretLocation, 5);
    EXPECT_EQ(plus->textBeforeSlash, std::optional<QString>(u"one\n\ntwo\nthree"_qs));
    EXPECT_FALSE(c.plusEdit(3));
    TextHost toggle(u"<details>\n<summary>T</summary>\nbody\n</details>\nafter"_qs);
    BlockController t(toggle);
    const auto afterToggle = t.plusEdit(0);
    ASSERT_TRUE(afterToggle);
    EXPECT_EQ(afterToggle->text, u"<details>\n<summary>T</summary>\nbody\n</details>\n/\nafter"_qs);
    TextHost list(u"- a\nb"_qs);
    BlockController l(list);
    const auto item = l.plusEdit(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, u"- a\n- \nb"_qs);
    EXPECT_FALSE(item->textBeforeSlash);

    // Turn into: a paragraph becomes a heading, the caret at its end.
    const auto targets = c.convertTargets(1);
    ASSERT_FALSE(targets.empty());
    const auto labels = BlockChromeMenuModel::turnIntoItems(targets);
    EXPECT_EQ(labels.size(), targets.size());
    ASSERT_TRUE(c.performConvert(1, BlockConvert::BlockType::of(BlockConvert::BlockType::Case::heading2)));
    EXPECT_EQ(host.text(), u"one\n## two\nthree"_qs);
    EXPECT_EQ(host.selectionLocation(), 10);
    EXPECT_EQ(BlockChromeMenuModel::turnIntoItems({BlockConvert::BlockType::toggleHeading(2)}).front().label,
        u"Toggle heading 2"_qs);
}

} // namespace
