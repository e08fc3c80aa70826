#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/Toggles.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString three = u"<details>\n<summary>One</summary>\nbody\n</details>\n"
                      "<details>\n<summary>Two</summary>\nbody\n</details>\n"
                      "<details>\n<summary>Three</summary>\nbody\n</details>\nend"_qs;

// The rects the viewport was asked to repaint.
struct PaintSpy : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                rects.push_back(r);
        return false;
    }
};

struct Chevrons : ::testing::Test {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    double t = 50;
    void SetUp() override
    {
        editor.resize(700, 500);
        editor.show();
        QApplication::processEvents();
        editor.setText(three);
        view.setSelectedRange(TextRange(int(three.size()), 0)); // the caret away from the chevrons
        view.chevronAnimator().now = [this] { return t; };
        QApplication::processEvents();
    }
    MarkdownGlyphLayoutManager& glyphs() { return dynamic_cast<MarkdownGlyphLayoutManager&>(view.layoutManager()); }
    std::vector<ChevronPaint::Chevron> chevrons() { return ChevronPaint::records(glyphs()).chevrons; }
    // A chevron's box on the viewport.
    QRect boxOf(const ChevronPaint::Chevron& chevron)
    {
        const QRectF r = chevron.rect.translated(view.textContainerOrigin());
        return QRectF(view.widgetPoint(r.topLeft()), r.size()).toAlignedRect();
    }
    std::map<int, ChevronAnimator::Animation> animations() { return view.chevronAnimator().animations; }
    void foldAllKey()
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, u"t"_qs);
        QApplication::sendEvent(&view, &event);
        QApplication::processEvents();
    }
};

// Lets deferred work after a fold (restyle, outline rail) run, with the clock held.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150)
        QApplication::processEvents();
}

bool touches(const std::vector<QRect>& rects, const QRect& box)
{
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.intersects(box); });
}

} // namespace

TEST_F(Chevrons, FoldingTurnsTheToggleAndFoldAllTurnsEveryOne)
{
    using A = ChevronAnimator::Animation;
    view.toggleFold(1);
    EXPECT_TRUE(view.state().collapsedToggles.contains(1));
    EXPECT_EQ(animations(), (std::map<int, A> {{1, A {50, false}}}));
    t += 0.05;
    auto drawn = chevrons();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(drawn[1].folded);
    EXPECT_TRUE(drawn[1].animating);
    EXPECT_NEAR(drawn[1].angle, 88.59, 0.01); // closing turns slowly at first
    EXPECT_EQ(drawn[0].angle, 90);
    EXPECT_FALSE(drawn[0].animating);

    // Opening again restarts from folded.
    view.toggleFold(1);
    EXPECT_EQ(animations().at(1), (A {t, true}));
    EXPECT_EQ(chevrons()[1].angle, 0);

    // Fold all: every toggle turns closed; again: every one turns open.
    foldAllKey();
    EXPECT_EQ(view.state().collapsedToggles, (QSet<int> {0, 1, 2}));
    EXPECT_EQ(animations(), (std::map<int, A> {{0, A {t, false}}, {1, A {t, false}}, {2, A {t, false}}}));
    for (const auto& chevron : chevrons())
        EXPECT_TRUE(chevron.animating && chevron.folded && chevron.angle == 90);
    t += 0.01;
    foldAllKey();
    EXPECT_TRUE(view.state().collapsedToggles.isEmpty());
    EXPECT_EQ(animations(), (std::map<int, A> {{0, A {t, true}}, {1, A {t, true}}, {2, A {t, true}}}));
}

TEST_F(Chevrons, EachTickRedrawsOnlyTheTurningChevronsAndOnceMoreAtRest)
{
    PaintSpy spy;
    view.viewport()->installEventFilter(&spy);
    view.toggleFold(1);
    settle();
    const auto drawn = chevrons();
    ASSERT_EQ(drawn.size(), 3u);
    spy.rects.clear();

    t += 0.1;
    view.chevronAnimator().step();
    QApplication::processEvents();
    ASSERT_FALSE(spy.rects.empty());
    EXPECT_TRUE(touches(spy.rects, boxOf(drawn[1])));
    EXPECT_FALSE(touches(spy.rects, boxOf(drawn[0])));
    EXPECT_FALSE(touches(spy.rects, boxOf(drawn[2])));
    for (const QRect& r : spy.rects)
        EXPECT_TRUE(boxOf(drawn[1]).adjusted(-4, -4, 4, 4).contains(r)) << r.x() << "," << r.y() << " " << r.width();

    // The tick after the end drops the rotation and still redraws its chevron, now at rest; then the timer stops.
    spy.rects.clear();
    t += 0.2;
    view.chevronAnimator().step();
    QApplication::processEvents();
    EXPECT_TRUE(view.chevronAnimator().animations.empty());
    EXPECT_FALSE(view.chevronAnimator().timerRunning());
    EXPECT_TRUE(touches(spy.rects, boxOf(drawn[1])));
    spy.rects.clear();
    view.chevronAnimator().step();
    QApplication::processEvents();
    EXPECT_FALSE(touches(spy.rects, boxOf(drawn[1])));

    // After fold all, every chevron is redrawn on a tick.
    foldAllKey();
    settle();
    spy.rects.clear();
    t += 0.05;
    view.chevronAnimator().step();
    QApplication::processEvents();
    for (const auto& chevron : chevrons())
        EXPECT_TRUE(touches(spy.rects, boxOf(chevron))) << chevron.ordinal;
    view.viewport()->removeEventFilter(&spy);
}

// The pointer turns into a hand over the chevrons the layout manager draws.
TEST_F(Chevrons, PointerRectsAreTheDrawnChevronsTagAreas)
{
    const auto zones = editor.cursorZones();
    const auto drawn = chevrons();
    std::vector<QRectF> expected;
    for (const auto& chevron : drawn)
        expected.push_back(chevron.hitRect.translated(view.textContainerOrigin()));
    ASSERT_GE(zones.toggleChevronRects.size(), expected.size());
    EXPECT_EQ(std::vector<QRectF>(zones.toggleChevronRects.begin(), zones.toggleChevronRects.begin() + 3), expected);
}
