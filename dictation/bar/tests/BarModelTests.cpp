#include "dictation/bar/BarModel.h"
#include "dictation/bar/BarMotion.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/tests/BarTestSupport.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(BarState, MeetingStatesAreEqualOnlyWithTheSameSource)
{
    EXPECT_EQ(BarState::meetingDetected(CallSource::zoom), BarState::meetingDetected(CallSource::zoom));
    EXPECT_NE(BarState::meetingDetected(CallSource::zoom), BarState::meetingDetected(CallSource::zoomWeb));
    EXPECT_NE(BarState::idle(), BarState::listening());
    // The unused source of a plain state never makes two of them differ.
    BarState a = BarState::idle(), b = BarState::idle();
    b.source = CallSource::teams;
    EXPECT_EQ(a, b);
}

TEST(BarModel, StartsIdleEmptyWithoutStartBadgeAndExpanded)
{
    BarModel model;
    EXPECT_EQ(model.state(), BarState::idle());
    EXPECT_TRUE(model.text().isEmpty());
    EXPECT_EQ(model.level(), 0);
    EXPECT_FALSE(model.startedAt().has_value());
    EXPECT_FALSE(model.localBadge());
    EXPECT_EQ(model.presentation(), HUDPresentation::expanded);
}

TEST(BarModel, PublishesOnlyRealChanges)
{
    BarModel model;
    int changes = 0;
    QObject::connect(&model, &BarModel::changed, [&] { ++changes; });
    model.setState(BarState::idle());
    model.setText(QString());
    model.setLocalBadge(false);
    EXPECT_EQ(changes, 0);
    model.setState(BarState::meetingDetected(CallSource::zoom));
    model.setState(BarState::meetingDetected(CallSource::zoomWeb));
    model.setLocalBadge(true);
    EXPECT_EQ(changes, 3);
}

TEST(HUDPanelModel, StatusLineFollowsTheStateAlone)
{
    struct Case {
        BarState state;
        QString text;
        bool actions;
    };
    const Case cases[] = {
        {BarState::idle(), QStringLiteral("Ready"), false},
        {BarState::listening(), QStringLiteral("Listening…"), false},
        {BarState::transcribing(), QStringLiteral("Transcribing…"), false},
        {BarState::cleaning(), QStringLiteral("Tidying up…"), false},
        {BarState::recovered(), QStringLiteral("Recovered your last dictation"), false},
        {BarState::captured(), QStringLiteral("Saved to your notes"), false},
        {BarState::meetingDetected(CallSource::zoomWeb), QStringLiteral("Zoom detected"), true},
        {BarState::meetingDetected(CallSource::teams), QStringLiteral("Microsoft Teams detected"), true},
        {BarState::meetingDetected(CallSource::slackWeb), QStringLiteral("Slack Huddle detected"), true},
        {BarState::meetingDetected(CallSource::discordWeb), QStringLiteral("Discord Call detected"), true},
        {BarState::meetingDetected(CallSource::googleMeet), QStringLiteral("Google Meet detected"), true},
    };
    for (const Case& c : cases) {
        const auto status = HUDPanelModel::status(c.state);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.offersMeetingActions, c.actions);
        EXPECT_EQ(status.meetingSource.has_value(), c.actions) << c.text.toStdString();
    }
    // The web source is carried as itself, not as its application.
    EXPECT_EQ(HUDPanelModel::status(BarState::meetingDetected(CallSource::zoomWeb)).meetingSource, CallSource::zoomWeb);
}

TEST(HUDPanelCopy, NamesEverySurfaceAndPlate)
{
    EXPECT_EQ(HUDPanelCopy::surfaceName(HUDSurfaceMode::both), QStringLiteral("Both places"));
    EXPECT_EQ(HUDPanelCopy::surfaceName(HUDSurfaceMode::dockedOnly), QStringLiteral("Screen edge only"));
    EXPECT_EQ(HUDPanelCopy::surfaceName(HUDSurfaceMode::menuBarOnly), QStringLiteral("Menu bar only"));
    const std::pair<HUDTabPlateColor, const char*> plates[]
        = {{HUDTabPlateColor::automatic, "Auto"}, {HUDTabPlateColor::sky, "Sky"}, {HUDTabPlateColor::mint, "Mint"},
            {HUDTabPlateColor::grape, "Grape"}, {HUDTabPlateColor::lemon, "Lemon"}, {HUDTabPlateColor::blush, "Blush"}};
    for (const auto& [plate, name] : plates)
        EXPECT_EQ(HUDPanelCopy::plateName(plate), QString::fromLatin1(name));
    EXPECT_EQ(std::size(HUDTabPlate::pastels), 5u);
    EXPECT_EQ(HUDTabPlate::pastels[0], HUDTabPlateColor::sky);
}

TEST(HUDTabPlate, AutoFollowsTheAppearanceAndPastelsAreFixed)
{
    EXPECT_EQ(HUDTabPlate::color(HUDTabPlateColor::automatic, ColorScheme::dark), QColor(20, 20, 20));
    EXPECT_EQ(HUDTabPlate::color(HUDTabPlateColor::automatic, ColorScheme::light), QColor(255, 253, 247));
    EXPECT_EQ(HUDTabPlate::color(HUDTabPlateColor::lemon, ColorScheme::dark), QColor(0xFF, 0xDD, 0x6F));
    EXPECT_EQ(HUDTabPlate::color(HUDTabPlateColor::sky, ColorScheme::light), QColor(0x7C, 0xC4, 0xF2));
}

TEST(HUDBarPrefs, UnknownStoredEdgeOrPlateReadsAsTopAndAuto)
{
    test::clearBarPrefs();
    EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::top);
    EXPECT_EQ(HUDBarPrefs::tabPlate(), HUDTabPlateColor::automatic);
    for (const char* raw : {"Top", "center", ""}) {
        Prefs::d().set(QStringLiteral("hudDockEdge"), QString::fromLatin1(raw));
        EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::top) << raw;
    }
    Prefs::d().set(QStringLiteral("hudDockEdge"), QStringLiteral("bottomRight"));
    EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::bottomRight);
    Prefs::d().set(QStringLiteral("hudTabPlate"), QStringLiteral("pink"));
    EXPECT_EQ(HUDBarPrefs::tabPlate(), HUDTabPlateColor::automatic);
    Prefs::d().set(QStringLiteral("hudTabPlate"), QStringLiteral("grape"));
    EXPECT_EQ(HUDBarPrefs::tabPlate(), HUDTabPlateColor::grape);
    test::clearBarPrefs();
}

TEST(BarMotion, ElapsedTimeTruncatesNeverGoesNegativeAndDoesNotRollIntoHours)
{
    const QDateTime start(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC);
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"}, {999, "00:00"}, {1000, "00:01"}, {61'500, "01:01"}, {61 * 60'000, "61:00"},
        {-5000, "00:00"}, // a start in the future
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(BarMotion::elapsedText(start, start.addMSecs(ms)), QString::fromLatin1(text)) << ms;
}

TEST(BarMotion, WaveBarsSwingFromRestToUpAndCapAt22)
{
    EXPECT_DOUBLE_EQ(BarMotion::waveBarHeight(0, 0), 6);
    EXPECT_DOUBLE_EQ(BarMotion::waveBarHeight(0, 1), 18);
    EXPECT_DOUBLE_EQ(BarMotion::waveBarHeight(0.5, 1), 22); // 12 + 18, capped
    EXPECT_NEAR(BarMotion::waveBarHeight(0.1, 0), 8.4, 1e-9);
    EXPECT_NEAR(BarMotion::waveBarHeight(0.1, 1), 20.4, 1e-9);
}

TEST(BarMotion, SwingRestsUntilItsDelayThenReversesEachHalf)
{
    EXPECT_EQ(BarMotion::repeatingSwing(0.1, 0.5, 0.16), 0); // before its delay: the resting look
    EXPECT_NEAR(BarMotion::repeatingSwing(0.5, 0.5, 0), 1, 1e-9); // up after one half
    EXPECT_NEAR(BarMotion::repeatingSwing(1.0, 0.5, 0), 0, 1e-9); // back down after the second
    EXPECT_NEAR(BarMotion::repeatingSwing(0.25, 0.5, 0), 0.5, 1e-9); // ease-in-out is half-way at mid-time
    EXPECT_NEAR(BarMotion::repeatingSwing(0.75, 0.5, 0), 0.5, 1e-9);
}
