#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/tests/BarTestSupport.h"
#include "dictation/bar/views/BarPanelWindow.h"
#include "dictation/bar/views/HUDMenuStatusSection.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A controller with the real panel window, on a clock the test moves.
struct BarFixture : ::testing::Test {
    test::ManualBarScheduler clock;
    std::unique_ptr<MarrowbeckBar> bar;
    BarPanelWindow* window = nullptr;

    void SetUp() override
    {
        test::clearBarPrefs();
        bar = std::make_unique<MarrowbeckBar>(clock);
        bar->setPanelFactory([this](MarrowbeckBar& b) {
            auto panel = std::make_unique<BarPanelWindow>(b, clock);
            window = panel.get();
            return panel;
        });
    }
    void TearDown() override
    {
        bar.reset();
        test::clearBarPrefs();
    }
    QRectF area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    QRect frame() const { return window->frame(); }
};

} // namespace

TEST_F(BarFixture, FreshInstallStartsCollapsedInTheTopSliver)
{
    bar->ensurePanel();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::collapsed);
    const QRectF a = area();
    EXPECT_EQ(frame(), QRect(int(a.center().x()) - 28, int(a.top()) - 6, 56, 44));
    EXPECT_EQ(window->level(), BarPanel::Level::belowDock);
    EXPECT_TRUE(window->view()->isVisible());
}

TEST_F(BarFixture, AWorkingStatePopsTheSliverOutAndIdleTucksItBack)
{
    bar->set(BarState::listening(), QStringLiteral("hello"));
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    const QRectF a = area();
    EXPECT_EQ(frame(), QRect(int(a.center().x()) - 160, int(a.top()) + 12, 320, 64));
    EXPECT_EQ(window->level(), BarPanel::Level::status);
    bar->set(BarState::idle(), QString());
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::collapsed);
}

TEST_F(BarFixture, ListeningKeepsItsStartAcrossUpdatesAndEveryOtherStateClearsIt)
{
    bar->set(BarState::listening(), QString());
    const auto first = bar->model().startedAt();
    ASSERT_TRUE(first);
    clock.advance(3);
    bar->set(BarState::listening(), QStringLiteral("more text"));
    EXPECT_EQ(bar->model().startedAt(), first);
    bar->set(BarState::transcribing(), QString());
    EXPECT_FALSE(bar->model().startedAt());
    clock.advance(1);
    bar->set(BarState::listening(), QString());
    EXPECT_EQ(*bar->model().startedAt(), first->addSecs(4));
}

TEST_F(BarFixture, IdleClearsTheLocalBadgeAndOtherStatesKeepIt)
{
    bar->model().setLocalBadge(true);
    bar->set(BarState::cleaning(), QString());
    EXPECT_TRUE(bar->model().localBadge());
    bar->set(BarState::idle(), QString());
    EXPECT_FALSE(bar->model().localBadge());
}

TEST_F(BarFixture, SavedAndRecoveredFallBackToIdleAfterFourSeconds)
{
    // The captured timer also ends a recovered shown a second before it fires.
    bar->set(BarState::captured(), QString());
    clock.advance(3);
    bar->set(BarState::recovered(), QString());
    clock.advance(0.9);
    EXPECT_EQ(bar->model().state(), BarState::recovered());
    clock.advance(0.2);
    EXPECT_EQ(bar->model().state(), BarState::idle());

    // A listening that followed within the four seconds is left alone.
    bar->set(BarState::captured(), QString());
    clock.advance(1);
    bar->set(BarState::listening(), QString());
    clock.advance(10);
    EXPECT_EQ(bar->model().state(), BarState::listening());
}

TEST_F(BarFixture, MenuBarOnlyHidesThePanelWhileIdleOnly)
{
    Prefs::setHudSurfaceMode(HUDSurfaceMode::menuBarOnly);
    bar->ensurePanel();
    EXPECT_FALSE(window->view()->isVisible());
    for (const BarState& state : {BarState::meetingDetected(CallSource::zoom), BarState::listening()}) {
        bar->set(state, QString());
        EXPECT_TRUE(window->view()->isVisible());
    }
    bar->set(BarState::idle(), QString());
    EXPECT_FALSE(window->view()->isVisible());
    for (HUDSurfaceMode mode : {HUDSurfaceMode::both, HUDSurfaceMode::dockedOnly}) {
        Prefs::setHudSurfaceMode(mode);
        bar->applySurfaceVisibility();
        EXPECT_TRUE(window->view()->isVisible());
    }
}

TEST_F(BarFixture, StoredOriginOnNoScreenIsIgnoredForTheTopCentre)
{
    Prefs::d().set(QStringLiteral("hudCollapsed"), false);
    Prefs::d().set(QStringLiteral("panelOrigin.hud"), QStringLiteral("{-5000, -5000}"));
    bar->ensurePanel();
    const QRectF a = area();
    EXPECT_EQ(frame().topLeft(), QPoint(int(a.center().x()) - 160, int(a.top()) + 12));

    // One still on a screen is kept.
    bar.reset();
    Prefs::d().set(QStringLiteral("panelOrigin.hud"), QStringLiteral("{40, 50}"));
    bar = std::make_unique<MarrowbeckBar>(clock);
    bar->setPanelFactory(BarPanelWindow::factory(clock));
    bar->ensurePanel();
    EXPECT_EQ(bar->panel()->frame().topLeft(), QPoint(40, 50));
}

TEST_F(BarFixture, ADragReDocksToTheNearestEdgeWhenItSettlesButOwnMovesNeverDo)
{
    bar->set(BarState::listening(), QString());
    EXPECT_FALSE(Prefs::hudDockEdge().has_value()); // placing the pill is not a drag
    const QRectF a = area();
    // Dropped near the bottom-right corner.
    window->view()->move(int(a.right()) - 330, int(a.bottom()) - 70);
    ASSERT_EQ(Prefs::hudDockEdge(), HUDDockEdge::bottomRight);
    clock.advance(0.1);
    window->view()->move(int(a.right()) - 331, int(a.bottom()) - 71); // still moving: the snap waits
    clock.advance(0.2);
    EXPECT_EQ(frame().topLeft(), QPoint(int(a.right()) - 331, int(a.bottom()) - 71));
    clock.advance(0.1);
    const QPointF bl = QPointF(a.x() + a.width() - 12 - 320, a.y() + a.height() - 12 - 64);
    EXPECT_EQ(frame().topLeft(), bl.toPoint());
}

TEST_F(BarFixture, RevealedSliverTucksBackTwoAndAHalfSecondsAfterThePointerLeaves)
{
    bar->ensurePanel();
    bar->expandFromHandle();
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    bar->hoverChanged(true);
    bar->hoverChanged(false);
    clock.advance(2.4);
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    // Coming back in and leaving again restarts the wait.
    bar->hoverChanged(true);
    bar->hoverChanged(false);
    clock.advance(2.4);
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    clock.advance(0.2);
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::collapsed);
}

TEST_F(BarFixture, TuckAwayCollapsesAtOnceAndStoresCollapsed)
{
    Prefs::d().set(QStringLiteral("hudCollapsed"), false);
    bar->ensurePanel();
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    // With "hudCollapsed" false, hover and expand change nothing visible.
    bar->expandFromHandle();
    bar->hoverChanged(false);
    clock.advance(5);
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::expanded);
    bar->tuckAway();
    EXPECT_EQ(bar->model().presentation(), HUDPresentation::collapsed);
    EXPECT_TRUE(Prefs::d().boolean(QStringLiteral("hudCollapsed")));
}

TEST_F(BarFixture, ClicksReachTheInstalledCallbacksAndNothingWithoutThem)
{
    bar->tap();
    bar->meetingStart(CallSource::zoom);
    int toggles = 0;
    std::optional<CallSource> started, ignored;
    bar->onToggle = [&] { ++toggles; };
    bar->onMeetingStart = [&](CallSource s) { started = s; };
    bar->onMeetingIgnore = [&](CallSource s) { ignored = s; };
    bar->tap();
    bar->meetingStart(CallSource::zoomWeb);
    bar->meetingIgnore(CallSource::teams);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(started, CallSource::zoomWeb);
    EXPECT_EQ(ignored, CallSource::teams);
}

// A press the bar cannot take shows its notice while the key is held; what the dictation told the bar meanwhile
// shows once the key is let go.
TEST_F(BarFixture, AHeldNoticeCoversTheBarUntilItEndsAndThenShowsTheLatestState)
{
    bar->set(BarState::cleaning(), QStringLiteral("Cleaning up…"));
    bar->showHeldNotice(QStringLiteral("Still tidying the last dictation"));
    EXPECT_EQ(bar->model().state(), BarState::attention());
    EXPECT_EQ(bar->model().text(), QStringLiteral("Still tidying the last dictation"));
    clock.advance(MarrowbeckBar::attentionSeconds + 1);
    EXPECT_EQ(bar->model().text(), QStringLiteral("Still tidying the last dictation")) << "held, it does not time out";
    bar->set(BarState::captured(), QStringLiteral("Saved"));
    EXPECT_EQ(bar->model().state(), BarState::attention());
    bar->endHeldNotice();
    EXPECT_EQ(bar->model().state(), BarState::captured());
    EXPECT_EQ(bar->model().text(), QStringLiteral("Saved"));
    clock.advance(4.5);
    EXPECT_EQ(bar->model().state(), BarState::idle());
}

// A second paste that did not go says the same words again a moment after the first: the notice stays its full time
// from the second, not only what is left of the first's.
TEST_F(BarFixture, ANoticeShownAgainStaysItsFullTimeFromTheLastShowing)
{
    const QString notPasted = QStringLiteral("Focus moved, not pasted. Text is on the clipboard.");
    bar->set(BarState::attention(), notPasted);
    clock.advance(3);
    bar->set(BarState::attention(), notPasted);
    clock.advance(MarrowbeckBar::attentionSeconds - 2);
    EXPECT_EQ(bar->model().state(), BarState::attention());
    EXPECT_EQ(bar->model().text(), notPasted);
    clock.advance(3);
    EXPECT_EQ(bar->model().state(), BarState::idle());
}

// A notice longer than the standard pill makes the panel grow at its edge, inside the screen, with the sentence
// whole; the next short state brings the standard pill back. Within one state the panel only grows.
TEST_F(BarFixture, ALongNoticeGrowsThePanelWithinTheScreenAndTheNextStateShrinksIt)
{
    const QString sentence = QStringLiteral("This Wayland session lets no application type into another: the text is "
                                            "on the clipboard, press Ctrl+V in the window you were typing in.");
    bar->set(BarState::attention(), sentence);
    const QRectF a = area();
    const QRect grown = frame();
    EXPECT_TRUE(grown.width() > 320 || grown.height() > 64) << grown.width() << "x" << grown.height();
    EXPECT_TRUE(a.contains(QRectF(grown))) << grown.x() << "," << grown.y() << " " << grown.width();
    EXPECT_LE(std::abs(grown.center().x() - int(a.center().x())), 1) << "still centred at the top edge";
    EXPECT_EQ(window->view()->size(), grown.size());
    EXPECT_EQ(window->view()->layout().title, sentence);

    bar->set(BarState::attention(), QStringLiteral("Pasted"));
    EXPECT_EQ(frame().size(), grown.size()) << "one state does not make the panel jump";
    bar->set(BarState::listening(), QStringLiteral("hello"));
    EXPECT_EQ(frame().size(), QSize(320, 64));
    bar->showHeldNotice(sentence);
    EXPECT_EQ(frame().size(), grown.size());
    EXPECT_EQ(window->view()->layout().title, sentence);
}

TEST(HUDMenuStatusSection, ShowsTheStatusAndOffersStartAndIgnoreForADetectedCall)
{
    test::clearBarPrefs();
    test::ManualBarScheduler clock;
    MarrowbeckBar bar(clock);
    QMenu menu;
    HUDMenuStatusSection section(&menu, bar);
    EXPECT_EQ(section.statusAction()->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(section.statusAction()->isEnabled());
    EXPECT_FALSE(section.startAction()->isVisible());
    // Without installed callbacks Start and Ignore do nothing.
    bar.set(BarState::meetingDetected(CallSource::googleMeet), QString());
    EXPECT_EQ(section.statusAction()->text(), QStringLiteral("Google Meet detected"));
    ASSERT_TRUE(section.startAction()->isVisible());
    section.startAction()->trigger();
    std::optional<CallSource> started, ignored;
    bar.onMeetingStart = [&](CallSource s) { started = s; };
    bar.onMeetingIgnore = [&](CallSource s) { ignored = s; };
    section.startAction()->trigger();
    section.ignoreAction()->trigger();
    EXPECT_EQ(started, CallSource::googleMeet);
    EXPECT_EQ(ignored, CallSource::googleMeet);
    bar.set(BarState::transcribing(), QString());
    EXPECT_EQ(section.statusAction()->text(), QStringLiteral("Transcribing…"));
    EXPECT_FALSE(section.ignoreAction()->isVisible());
}
