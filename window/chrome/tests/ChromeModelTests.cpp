#include "design/Brand.h"
#include "design/Pal.h"
#include "window/chrome/ShellIconButtonStyle.h"
#include "window/chrome/ShellStatusBar.h"
#include "window/chrome/ShellTopRow.h"
#include "window/chrome/TabStripDropPayload.h"
#include "window/chrome/TabStripLayout.h"
#include "window/chrome/TitleBarMetrics.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(TabStripDropPayload, ParsesTheTwoTextFormsExactly)
{
    using K = TabStripDropPayload::Kind;
    struct Case {
        QString text;
        TabStripDropPayload expected;
    };
    const Case cases[] = {
        {"tab-index:3", {K::tabIndex, 3, {}}},
        {"tab-index:+3", {K::tabIndex, 3, {}}},
        {"tab-index:-1", {K::tabIndex, -1, {}}},
        {"tab-index:", {}},
        {"tab-index: 3", {}},
        {"tab-index:3a", {}},
        {"tab-index:12345678901234567890", {}},
        {"note-id:", {K::noteID, 0, ""}},
        {"note-id:a/b c.md", {K::noteID, 0, "a/b c.md"}},
        {"Tab-index:3", {}},
        {"Note-id:x", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabStripDropPayload::parse(c.text), c.expected) << qPrintable(c.text);
    EXPECT_EQ(TabStripDropPayload::tabIndexText(3), "tab-index:3");
}

// Plain text may come from any application: only a note of this vault opens, only an existing tab moves.
TEST(TabStripDrop, AcceptsOnlyKnownNotesAndTabsInRange)
{
    using K = TabStripDrop::Kind;
    const QSet<QString> known {"/vault/a.md"};
    const auto decide = [&](const QString& text, int target) {
        return TabStripDrop::decide(TabStripDropPayload::parse(text), target, 3, known).kind;
    };
    EXPECT_EQ(decide("note-id:/vault/a.md", 1), K::openNote);
    EXPECT_EQ(decide("note-id:/etc/passwd", 1), K::ignore);
    EXPECT_EQ(decide("note-id:", 1), K::ignore);
    EXPECT_EQ(decide("tab-index:2", 0), K::moveTab);
    EXPECT_EQ(decide("tab-index:3", 0), K::ignore);
    EXPECT_EQ(decide("tab-index:-1", 0), K::ignore);
    EXPECT_EQ(decide("hello", 0), K::ignore);
    EXPECT_EQ(TabStripDrop::decide(TabStripDropPayload::parse("tab-index:2"), 0, 3, known),
        (TabStripDrop {K::moveTab, 2, 0, {}}));
}

TEST(TabStripLayout, ChipAndTitleWidths)
{
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(1000, 4), 230);
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(1000, 40), 28);
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(50, 4), 28);
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(600, 4), 135.5);
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(std::nan(""), 2), 28);
    EXPECT_DOUBLE_EQ(TabStripLayout::chipWidth(1000, 0), 230);
    // The title runs from the glyph to the close button, or to the trailing padding.
    EXPECT_DOUBLE_EQ(TabStripLayout::titleWidth(100, true), 38);
    EXPECT_DOUBLE_EQ(TabStripLayout::titleWidth(100, false), 57);
    EXPECT_DOUBLE_EQ(TabStripLayout::titleWidth(28, false), 0);
}

TEST(TabStripLayout, TopOutlineIsOpenAtTheBottomAndInsetByHalfAPoint)
{
    const QPainterPath path = TabStripLayout::topOutline(QRectF(0, 0, 100, 32), 8);
    EXPECT_EQ(path.elementAt(0).x, 0.5);
    EXPECT_EQ(path.elementAt(0).y, 32);
    const auto last = path.elementAt(path.elementCount() - 1);
    EXPECT_DOUBLE_EQ(last.x, 99.5);
    EXPECT_DOUBLE_EQ(last.y, 32);
    EXPECT_NEAR(path.boundingRect().top(), 0.5, 1e-6);
}

TEST(TabSeamCover, CoversOnlyUnderAnActiveChipInRange)
{
    EXPECT_EQ(TabSeamCover::rect(true, 0, 3, 100), QRectF(1, 32, 98, 1));
    EXPECT_FALSE(TabSeamCover::rect(false, 0, 3, 100));
    EXPECT_FALSE(TabSeamCover::rect(true, -1, 3, 100));
    EXPECT_FALSE(TabSeamCover::rect(true, 3, 3, 100));
    EXPECT_FALSE(TabSeamCover::rect(true, 0, 3, 2));
}

TEST(FloatingCanvas, TopLeadingCornerSquaresUnderTheFirstActiveTab)
{
    const QRectF r(0, 0, 200, 100);
    const auto cornerFilled = [](const QPainterPath& p) { return p.contains(QPointF(0.3, 0.3)); };
    EXPECT_TRUE(cornerFilled(FloatingCanvas::shape(r, true, 0)));
    EXPECT_FALSE(cornerFilled(FloatingCanvas::shape(r, true, 1)));
    EXPECT_FALSE(cornerFilled(FloatingCanvas::shape(r, false, 0)));
    EXPECT_FALSE(FloatingCanvas::shape(r, true, 0).contains(QPointF(199.7, 0.3))); // the others stay round
    EXPECT_EQ(FloatingCanvas::topHighlightOpacity(false), 0);
    EXPECT_EQ(FloatingCanvas::topHighlightOpacity(true), 0.03);
}

TEST(TitleBarMetrics, MeasureTakesTheCloseButtonOrKeepsThePrevious)
{
    const TitleBarMetrics previous {500, true, 70, 50};
    EXPECT_EQ(ShellResizeFilter::measure({800, false, QRectF(10, 10, 12, 20), false}, previous),
        (TitleBarMetrics {800, true, 22, 42}));
    EXPECT_EQ(ShellResizeFilter::measure({800, false, QRectF(10, 10, 12, 30), false}, previous).topRowHeight, 46);
    EXPECT_EQ(ShellResizeFilter::measure({900, true, QRectF(10, 10, 12, 30), true}, previous),
        (TitleBarMetrics {900, false, 70, 50}));
    // The desktop draws the decorations on Linux: zero leads.
    EXPECT_EQ(ShellResizeFilter::measure(WindowFacts::desktopDecorated(640, false), previous),
        (TitleBarMetrics {640, true, 0, 42}));
}

TEST(TitleBarMetrics, MemoAppliesOnlyChanges)
{
    ShellResizeMemo memo;
    TitleBarMetrics held {1000, true, 0, 42};
    EXPECT_FALSE(memo.next(held, WindowFacts::desktopDecorated(1000, false)));
    const auto first = memo.next(held, WindowFacts::desktopDecorated(1200, false));
    ASSERT_TRUE(first);
    held = *first;
    EXPECT_FALSE(memo.next(held, WindowFacts::desktopDecorated(1200, false)));
    // The window's held metrics lag behind: the same measurement is applied again.
    const TitleBarMetrics lagging {1000, true, 0, 42};
    EXPECT_TRUE(memo.next(lagging, WindowFacts::desktopDecorated(1200, false)));
}

TEST(ShellTopRow, ClusterWidths)
{
    using I = ShellTopRow::ClusterItem;
    EXPECT_EQ(ShellTopRow::clusterWidth({}, false, false), 0);
    EXPECT_EQ(ShellTopRow::clusterWidth({}, true, true), 100);
    EXPECT_EQ(ShellTopRow::clusterWidth({}, true, false), 72);
    EXPECT_EQ(ShellTopRow::clusterWidth({}, false, true), 26);
    EXPECT_EQ(ShellTopRow::clusterWidth({I::separator}, false, false), 9);
    EXPECT_EQ(ShellTopRow::clusterWidth({I::search, I::compose}, false, false), 54);
    EXPECT_EQ(ShellTopRow::clusterWidth(ShellTopRow::mainWindowCluster(), false, false), 160);
    EXPECT_EQ(ShellTopRow::clusterWidth(ShellTopRow::mainWindowCluster(), true, false), 234);
    EXPECT_EQ(ShellTopRow::clusterWidth(ShellTopRow::mainWindowCluster(), true, true), 262);
}

TEST(ShellTopRow, LeadingChromeAndTabStripWidths)
{
    struct Case {
        TitleBarMetrics metrics;
        bool collapsed;
        double lead;
        double leading;
    };
    const Case cases[] = {
        {{1000, false, 20, 42}, false, 0, 244}, // full screen
        {{1000, true, 20, 42}, false, 78, 244},
        {{1000, true, 200, 42}, false, 200, 260},
        {{1000, false, 20, 42}, true, 0, 60},
        {{1000, true, 20, 42}, true, 78, 138},
        {{1000, true, 90, 42}, true, 90, 150},
        {{1000, true, 0, 42}, true, 0, 60}, // the desktop draws the window buttons
        {{1000, true, 0, 42}, false, 0, 244},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellTopRow::lead(c.metrics), c.lead) << c.metrics.trafficLightLeadingInset;
        EXPECT_EQ(ShellTopRow::leadingChromeWidth(c.metrics, c.collapsed), c.leading)
            << c.metrics.trafficLightLeadingInset << " " << c.collapsed;
    }
    // The cluster is 160 wide without share and star, 262 with them, and 18 points are kept free.
    EXPECT_EQ(ShellTopRow::tabStripAvailableWidth({1000, true, 0, 42}, false, false), 1000 - 244 - 160 - 18);
    EXPECT_EQ(ShellTopRow::tabStripAvailableWidth({1000, true, 0, 42}, true, true), 1000 - 60 - 262 - 18);
    // Narrower than the leading chrome and the cluster together, or than the chrome alone: nothing, never less.
    EXPECT_EQ(ShellTopRow::tabStripAvailableWidth({300, true, 0, 42}, false, true), 0);
    EXPECT_EQ(ShellTopRow::tabStripAvailableWidth({100, true, 0, 42}, false, false), 0);
    EXPECT_EQ(ShellTopRow::tabStripDrop(42), 5);
    EXPECT_EQ(ShellTopRow::tabStripDrop(30), 0);
}

TEST(ShellTopRow, DictateAndMeetingButtonsFollowTheirState)
{
    using S = MeetingCaptureState;
    using T = ShellTopRow::ClusterTint;
    EXPECT_EQ(ShellTopRow::dictateLook(false), (ShellTopRow::Look {"mic", T::rest, true}));
    EXPECT_EQ(ShellTopRow::dictateLook(true), (ShellTopRow::Look {"stop.fill", T::hot, true}));
    struct Case {
        std::optional<S> state;
        ShellTopRow::Look look;
    };
    const Case cases[] = {
        {std::nullopt, {"video", T::rest, false}}, // no meeting capture in this application
        {S::idle, {"video", T::rest, true}},
        {S::recording, {"stop.fill", T::recording, true}},
        {S::paused, {"stop.fill", T::recording, true}},
        {S::transcribing, {"video", T::rest, false}},
        {S::structuring, {"video", T::rest, false}},
        {S::saved, {"video", T::rest, true}},
        {S::failed, {"video", T::rest, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellTopRow::meetingLook(c.state), c.look) << (c.state ? int(*c.state) : -1);
}

TEST(ShellIconButtonStyle, ColoursByTintAppearanceAndHover)
{
    using T = ShellTopRow::ClusterTint;
    const Pal light(ColorScheme::light);
    const Pal dark(ColorScheme::dark);
    EXPECT_EQ(ShellIconButtonStyle::of(T::rest, false, false, light),
        (ShellIconButtonStyle {light.soft, QColor(Qt::transparent)}));
    EXPECT_EQ(ShellIconButtonStyle::of(T::rest, false, true, light), (ShellIconButtonStyle {light.ink, light.chromeHigh}));
    EXPECT_EQ(ShellIconButtonStyle::of(T::hot, false, false, light), ShellIconButtonStyle::of(T::hot, false, true, light));
    EXPECT_EQ(ShellIconButtonStyle::of(T::hot, false, false, light).background, Brand::rgb(0xFFC300));
    EXPECT_EQ(ShellIconButtonStyle::of(T::hot, false, false, light).foreground, Brand::ink());
    const auto darkHot = ShellIconButtonStyle::of(T::hot, true, false, dark);
    EXPECT_NEAR(darkHot.background.alphaF(), 0.16, 0.01);
    EXPECT_EQ(darkHot.foreground.rgb(), darkHot.background.rgb());
    EXPECT_EQ(ShellIconButtonStyle::of(T::recording, false, false, light).background, Brand::rgb(0x2E86DE));
    EXPECT_DOUBLE_EQ(ShellIconButtonStyle::symbolPointSize(16), 13.12);
}

TEST(ShellStatusBar, AgeBuckets)
{
    using K = ShellStatusBar::Age::Kind;
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc());
    struct Case {
        qint64 secondsAgo;
        ShellStatusBar::Age age;
    };
    const Case cases[] = {{59, {K::justNow, 0}}, {60, {K::minutes, 1}}, {-600, {K::justNow, 0}},
        {59 * 60, {K::minutes, 59}}, {60 * 60, {K::hours, 1}}, {1439 * 60, {K::hours, 23}}, {1440 * 60, {K::days, 1}}};
    for (const Case& c : cases)
        EXPECT_EQ(ShellStatusBar::age(now.addSecs(-c.secondsAgo), now), c.age) << c.secondsAgo;
}

TEST(ShellStatusBar, EngineLabelAndRightItems)
{
    EXPECT_EQ(ShellStatusBar::modelLabel("small.en", false), "Whisper small en");
    EXPECT_EQ(ShellStatusBar::modelLabel("", false), "Whisper");
    EXPECT_EQ(ShellStatusBar::modelLabel("large-v3_v20240930", false), "Whisper large v3");
    EXPECT_EQ(ShellStatusBar::modelLabel("small.en", true), "Klavon-2");
    EXPECT_FALSE(ShellStatusBar::klavonEngineInUse("whisperkit", true));
    EXPECT_FALSE(ShellStatusBar::klavonEngineInUse("klavon2", false));
    EXPECT_TRUE(ShellStatusBar::klavonEngineInUse("anything", true));
    EXPECT_EQ(ShellStatusBar::rightItems("X", 3, false).size(), 1);
    EXPECT_EQ(ShellStatusBar::rightItems("X", 0, true).size(), 1);
    const auto both = ShellStatusBar::rightItems("X", 2, true);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[1].count, 2);
}
