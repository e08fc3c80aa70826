#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/tests/BarTestSupport.h"
#include "dictation/bar/views/BarView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tollvane;

namespace {

struct ViewFixture : ::testing::Test {
    test::ManualBarScheduler clock;
    BarModel model;
    int taps = 0, expands = 0, tucks = 0, accepts = 0, dismissals = 0, cleanupCancels = 0;
    std::optional<CallSource> started, ignored;
    std::vector<bool> hovers;
    std::unique_ptr<BarView> view;

    void SetUp() override
    {
        test::clearBarPrefs();
        BarView::Callbacks c;
        c.onTap = [this] { ++taps; };
        c.onExpandFromHandle = [this] { ++expands; };
        c.onTuckAway = [this] { ++tucks; };
        c.onMeetingStart = [this](CallSource s) { started = s; };
        c.onMeetingIgnore = [this](CallSource s) { ignored = s; };
        c.onHoverChange = [this](bool h) { hovers.push_back(h); };
        c.onOfferAccept = [this] { ++accepts; };
        c.onOfferDismiss = [this] { ++dismissals; };
        c.onCleanupCancel = [this] { ++cleanupCancels; };
        view = std::make_unique<BarView>(model, c, clock);
        view->resize(320, 64);
    }
    void TearDown() override { test::clearBarPrefs(); }

    void click(const QPointF& at)
    {
        QMouseEvent press(
            QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &release);
    }

    // Nothing of the pill is cut off at the panel's edges: it lies inside the panel, its button inside it, and the
    // outermost columns (with `rowsToo`, the rows as well) are drawn as the backdrop.
    void expectThePillWithinThePanel(bool rowsToo)
    {
        const auto l = view->layout();
        EXPECT_TRUE(QRectF(view->rect()).contains(l.pill)) << l.pill.width();
        EXPECT_TRUE(l.ignore.isEmpty() || l.pill.contains(l.ignore));
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        for (const int x : {0, image.width() - 1})
            for (int y = 0; y < image.height(); y += 4)
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << "column " << x << " row " << y;
        if (!rowsToo)
            return;
        for (const int y : {0, image.height() - 1})
            for (int x = 0; x < image.width(); x += 4)
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << "row " << y << " column " << x;
    }
};

} // namespace

TEST_F(ViewFixture, WorkingTitlesFallBackToTheirDefaultsAndALongListeningPromptIsShownWhole)
{
    const std::pair<BarState, const char*> defaults[] = {{BarState::listening(), "Listening…"},
        {BarState::transcribing(), "Transcribing…"}, {BarState::cleaning(), "Tidying up…"},
        {BarState::recovered(), "Recovered your last dictation"}, {BarState::captured(), "Saved to your notes"},
        {BarState::meetingDetected(CallSource::zoomWeb), "Zoom detected"}};
    for (const auto& [state, title] : defaults) {
        model.setState(state);
        // Shown whole, or cut at its end where it is wider than its row allows.
        QString shown = view->layout().title;
        if (shown.endsWith(QChar(0x2026)) && !QString::fromUtf8(title).endsWith(QChar(0x2026)))
            shown.chop(1);
        EXPECT_TRUE(QString::fromUtf8(title).startsWith(shown) && shown.size() > 5) << shown.toStdString();
    }
    // Listening shows prompts, not the words: "…ur microphone." told the user nothing.
    model.setState(BarState::listening());
    model.setStartedAt(clock.now());
    const QString prompt = QStringLiteral("No voice detected. Check your microphone.");
    model.setText(prompt);
    view->resize(view->preferredPillSize({1416, 876}));
    EXPECT_EQ(view->layout().title, prompt);
}

TEST_F(ViewFixture, TheIdlePillOffersTheSessionsWayToTalk)
{
    model.setState(BarState::idle());
    const QRectF withRightAlt = view->layout().pill;
    model.setTalkHint(QStringLiteral("Press"), QStringLiteral("Ctrl+Alt+Y"));
    const QRectF withShortcut = view->layout().pill;
    model.setTalkHint(QStringLiteral("Click"), QString());
    const QRectF withClick = view->layout().pill;
    // No keycap for a click: the pill is narrower than with either key.
    EXPECT_LT(withClick.width(), withRightAlt.width());
    EXPECT_LT(withClick.width(), withShortcut.width());
    EXPECT_GT(withShortcut.width(), withRightAlt.width()) << "Ctrl+Alt+Y is the wider keycap";
}

// A message is read whole: where the panel is the standard pill, a title longer than its row wraps onto a second
// line instead of losing its end.
TEST_F(ViewFixture, CapturedAndRecoveredTitlesWrapToASecondLine)
{
    const QString text = QStringLiteral("Saved to your notes in the Inbox folder");
    for (const BarState& state : {BarState::captured(), BarState::recovered()}) {
        model.setState(state);
        model.setText(text);
        EXPECT_EQ(view->layout().title, text);
    }
}

// The panel grows to what a long message needs, within the screen: the sentence is drawn whole, wider first, then
// on more lines, and nothing of the pill is cut at the panel's edges.
TEST_F(ViewFixture, ALongMessageIsShownWholeAndTheBarGrowsWithinTheScreen)
{
    const QString sentence = QStringLiteral("This Wayland session lets no application type into another: the text is "
                                            "on the clipboard, press Ctrl+V in the window you were typing in.");
    const QSize screens[] = {{1416, 876}, {400, 700}};
    const BarState states[] = {BarState::attention(), BarState::listening(), BarState::transcribing(),
        BarState::cleaning(), BarState::recovered(), BarState::captured(), BarState::downloading()};
    for (const QSize& most : screens) {
        for (const BarState& state : states) {
            for (const bool badge : {false, true}) {
                SCOPED_TRACE(
                    ::testing::Message() << most.width() << " wide, state " << int(state.kind) << " badge " << badge);
                model.setState(state);
                model.setText(sentence);
                model.setLocalBadge(badge);
                view->resize(320, 64);
                const QSize size = view->preferredPillSize(most);
                EXPECT_LE(size.width(), most.width());
                EXPECT_LE(size.height(), most.height());
                EXPECT_TRUE(size.width() > 320 || size.height() > 64) << "the standard pill cannot hold it";
                view->resize(size);
                EXPECT_EQ(view->layout().title.toStdString(), sentence.toStdString())
                    << size.width() << "x" << size.height();
                expectThePillWithinThePanel(true);
            }
        }
    }
    // A short message keeps the standard pill.
    model.setState(BarState::attention());
    model.setText(QStringLiteral("Pasted"));
    model.setLocalBadge(false);
    EXPECT_EQ(view->preferredPillSize({1416, 876}), QSize(320, 64));
}

TEST_F(ViewFixture, ElapsedTimeShowsOnlyWithAStartAndMovesOnlyWhileListening)
{
    model.setState(BarState::listening());
    EXPECT_TRUE(view->layout().elapsed.isEmpty());
    model.setStartedAt(clock.now());
    view->show();
    clock.advance(61);
    EXPECT_EQ(view->layout().elapsed, QStringLiteral("01:01"));
    // Away from listening the tick is ignored, so the clock stands still.
    model.setState(BarState::transcribing());
    const QDateTime frozen = view->now();
    clock.advance(5);
    EXPECT_EQ(view->now(), frozen);
    // A start in the future shows zero.
    model.setState(BarState::listening());
    model.setStartedAt(clock.now().addSecs(30));
    clock.advance(1);
    EXPECT_EQ(view->layout().elapsed, QStringLiteral("00:00"));
    view->hide();
}

TEST_F(ViewFixture, LocalBadgeShowsInTheThreeWorkingStatesOnly)
{
    model.setLocalBadge(true);
    const std::pair<BarState, bool> cases[] = {{BarState::idle(), false}, {BarState::listening(), true},
        {BarState::transcribing(), true}, {BarState::cleaning(), true}, {BarState::recovered(), false},
        {BarState::captured(), false}, {BarState::meetingDetected(CallSource::teams), false}};
    for (const auto& [state, shown] : cases) {
        model.setState(state);
        EXPECT_EQ(view->layout().localBadge, shown) << int(state.kind);
    }
}

TEST_F(ViewFixture, ClicksGoToTheControlUnderThePointer)
{
    model.setState(BarState::idle());
    const auto idle = view->layout();
    ASSERT_FALSE(idle.tuckAway.isEmpty());
    click(idle.tuckAway.center());
    EXPECT_EQ(tucks, 1);
    click(idle.pill.topLeft() + QPointF(20, 20));
    EXPECT_EQ(taps, 1);

    model.setState(BarState::meetingDetected(CallSource::discordWeb));
    const auto meeting = view->layout();
    EXPECT_TRUE(meeting.tuckAway.isEmpty());
    click(meeting.start.center());
    click(meeting.ignore.center());
    EXPECT_EQ(started, CallSource::discordWeb);
    EXPECT_EQ(ignored, CallSource::discordWeb);
    EXPECT_EQ(taps, 1);

    // The download offer's two buttons, and the running download's Cancel where Not now was; no meeting call.
    model.setState(BarState::offer());
    const auto offer = view->layout();
    click(offer.start.center());
    click(offer.ignore.center());
    model.setState(BarState::downloading());
    const auto downloading = view->layout();
    EXPECT_TRUE(downloading.start.isEmpty());
    click(downloading.ignore.center());
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(started, CallSource::discordWeb);
    EXPECT_EQ(taps, 1);

    // A cleanup that runs has a Cancel; transcribing has none.
    model.setState(BarState::transcribing());
    EXPECT_TRUE(view->layout().ignore.isEmpty());
    model.setState(BarState::cleaning());
    const auto cleaning = view->layout();
    ASSERT_FALSE(cleaning.ignore.isEmpty());
    EXPECT_TRUE(cleaning.pill.contains(cleaning.ignore));
    click(cleaning.ignore.center());
    EXPECT_EQ(cleanupCancels, 1);
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(taps, 1);

    model.setPresentation(HUDPresentation::collapsed);
    view->resize(56, 44);
    click(QPointF(5, 5));
    EXPECT_EQ(expands, 1);
    EXPECT_EQ(taps, 1);
}

// The pill stays inside its panel in every state, with the on-device badge and the longest texts: the badge's
// words give way before anything is cut off at either end.
TEST_F(ViewFixture, ThePillFitsItsPanelInEveryStateWithTheBadge)
{
    const QString longText = QStringLiteral("Still tidying the last dictation, the one about the budget for March");
    const BarState states[] = {BarState::idle(), BarState::listening(), BarState::transcribing(), BarState::cleaning(),
        BarState::recovered(), BarState::captured(), BarState::attention(), BarState::offer(), BarState::downloading(),
        BarState::meetingDetected(CallSource::zoom)};
    for (const bool badge : {false, true}) {
        for (const QString& text : {QString(), longText}) {
            for (const BarState& state : states) {
                SCOPED_TRACE(::testing::Message() << int(state.kind) << " badge " << badge << " " << text.size());
                model.setState(state);
                model.setText(text);
                model.setLocalBadge(badge);
                const QString badgeWords = view->layout().badge;
                EXPECT_TRUE(badgeWords.isEmpty() || badgeWords == QStringLiteral("Private, on-device"))
                    << badgeWords.toStdString();
                expectThePillWithinThePanel(false);
            }
        }
    }
    model.setState(BarState::cleaning());
    model.setText(QString());
    model.setLocalBadge(true);
    EXPECT_TRUE(view->layout().localBadge) << "the lock still says it stays on the machine";
}

TEST_F(ViewFixture, ADragIsNotAClick)
{
    const QPointF at = view->layout().pill.topLeft() + QPointF(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    const QPointF away = at + QPointF(30, 0);
    QMouseEvent move(QEvent::MouseMove, away, away, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &release);
    EXPECT_EQ(taps, 0);
}

// The docked handle takes the appearance's automatic plate, and its mark stays legible on the dark one.
TEST_F(ViewFixture, TheHandleFollowsTheAppearanceWithItsMarkLegible)
{
    model.setPresentation(HUDPresentation::collapsed);
    view->resize(64, 40);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(int(scheme));
        view->setScheme(scheme);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image);
        const QColor plate = HUDTabPlate::color(HUDTabPlateColor::automatic, scheme);
        EXPECT_EQ(image.pixelColor(8, 8).rgb(), plate.rgb()) << "inside the border, away from the mark";
        // Somewhere in the mark's box a stroke stands well apart from the plate.
        double farthest = 0;
        for (int y = 4; y < 36; ++y)
            for (int x = 16; x < 48; ++x)
                farthest
                    = std::max(farthest, double(std::abs(image.pixelColor(x, y).lightnessF() - plate.lightnessF())));
        EXPECT_GT(farthest, 0.6);
    }
}
