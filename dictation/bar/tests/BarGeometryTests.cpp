#include "dictation/bar/HUDDocking.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/tests/BarTestSupport.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {
// The worked example's visible frame, bottom-left coordinates.
const QRectF frame(0, 25, 1440, 875);
} // namespace

TEST(HUDDocking, NearestEdgeBreaksTiesByTheListedOrder)
{
    struct Case {
        QPointF point;
        QRectF frame;
        HUDDockEdge edge;
    };
    const Case cases[] = {
        {{50, 50}, {0, 0, 100, 100}, HUDDockEdge::left}, // square: four side anchors tie, left is first
        {{720, 462.5}, frame, HUDDockEdge::top}, // wider than high: top and bottom tie, top is first
        {{-30, 950}, frame, HUDDockEdge::topLeft}, // beyond the frame, up and to the left
        {{1400, 40}, frame, HUDDockEdge::bottomRight},
        {{1430, 460}, frame, HUDDockEdge::right},
        {{720, 30}, frame, HUDDockEdge::bottom},
        {{10, 880}, frame, HUDDockEdge::topLeft},
        {{1435, 890}, frame, HUDDockEdge::topRight},
        {{5, 30}, frame, HUDDockEdge::bottomLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HUDDocking::nearestEdge(c.point, c.frame), c.edge) << c.point.x() << "," << c.point.y();
}

TEST(HUDSliverGeometry, PlacesThePillAndTheSliverAsTheWorkedExample)
{
    EXPECT_EQ(HUDSliverGeometry::sliverOrigin(HUDDockEdge::top, frame), QPointF(692, 862));
    EXPECT_EQ(HUDSliverGeometry::popOutOrigin(HUDDockEdge::top, {320, 64}, frame), QPointF(560, 824));
    EXPECT_EQ(HUDSliverGeometry::sliverOrigin(HUDDockEdge::left, frame), QPointF(-6, 434.5));
}

TEST(HUDSliverGeometry, EveryEdgeHasItsPillAndSliverOrigin)
{
    struct Case {
        HUDDockEdge edge;
        QPointF pill;
        QPointF sliver;
        QSizeF sliverSize;
        QSizeF markOffset;
    };
    const Case cases[] = {
        {HUDDockEdge::left, {12, 430.5}, {-6, 434.5}, {44, 56}, {3, 0}},
        {HUDDockEdge::right, {1108, 430.5}, {1402, 434.5}, {44, 56}, {-3, 0}},
        {HUDDockEdge::top, {560, 824}, {692, 862}, {56, 44}, {0, 3}},
        {HUDDockEdge::bottom, {560, 37}, {692, 19}, {56, 44}, {0, -3}},
        {HUDDockEdge::topLeft, {12, 824}, {-6, 832}, {44, 56}, {3, 0}},
        {HUDDockEdge::topRight, {1108, 824}, {1402, 832}, {44, 56}, {-3, 0}},
        {HUDDockEdge::bottomLeft, {12, 37}, {-6, 37}, {44, 56}, {3, 0}},
        {HUDDockEdge::bottomRight, {1108, 37}, {1402, 37}, {44, 56}, {-3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.edge).toStdString());
        EXPECT_EQ(HUDSliverGeometry::popOutOrigin(c.edge, {320, 64}, frame), c.pill);
        EXPECT_EQ(HUDSliverGeometry::sliverOrigin(c.edge, frame), c.sliver);
        EXPECT_EQ(HUDSliverGeometry::sliverSize(c.edge), c.sliverSize);
        EXPECT_EQ(HUDSliverGeometry::markOffset(c.edge), c.markOffset);
    }
    EXPECT_EQ(HUDSliverGeometry::defaultOrigin(frame), QPointF(560, 824));
}

TEST(HUDScreenFlip, TurnsTheBottomLeftRulesIntoQtsTopLeftFrames)
{
    // A 1440 by 900 screen whose top 25 pixels hold the desktop's panel: Qt's usable area starts at y = 25.
    const QRectF qtArea(0, 25, 1440, 875);
    const QRectF area = HUDScreenFlip::toBottomLeft(qtArea);
    EXPECT_EQ(area, QRectF(0, -900, 1440, 875));
    // The top sliver reaches 6 pixels above the usable area; the pill sits 12 below it.
    const QSizeF sliver = HUDSliverGeometry::sliverSize(HUDDockEdge::top);
    EXPECT_EQ(
        HUDScreenFlip::toTopLeft(HUDSliverGeometry::sliverOrigin(HUDDockEdge::top, area), sliver), QPointF(692, 19));
    EXPECT_EQ(
        HUDScreenFlip::toTopLeft(HUDSliverGeometry::popOutOrigin(HUDDockEdge::top, HUDSliverGeometry::pillSize, area),
            HUDSliverGeometry::pillSize),
        QPointF(560, 37));
    // The bottom-left corner pill: 12 above the bottom of the screen.
    EXPECT_EQ(HUDScreenFlip::toTopLeft(
                  HUDSliverGeometry::popOutOrigin(HUDDockEdge::bottomLeft, HUDSliverGeometry::pillSize, area),
                  HUDSliverGeometry::pillSize),
        QPointF(12, 900 - 12 - 64));
    // Nearest edge agrees in both systems: a point near Qt's top is near the rules' top.
    EXPECT_EQ(HUDDocking::nearestEdge(HUDScreenFlip::toBottomLeft(QPointF(720, 40)), area), HUDDockEdge::top);
    EXPECT_EQ(HUDDocking::nearestEdge(HUDScreenFlip::toBottomLeft(QPointF(10, 890)), area), HUDDockEdge::bottomLeft);
}

// A Wayland run that docks the bar top left leaves the X11 session's bar where that session put it.
TEST(HUDBarPrefs, EachSessionTypeKeepsItsOwnDockEdgeAndOrigin)
{
    test::clearBarPrefs();
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    qunsetenv("WAYLAND_DISPLAY");
    HUDBarPrefs::setDockEdge(HUDDockEdge::bottomRight);
    EXPECT_EQ(HUDBarPrefs::panelID(), QStringLiteral("hud"));

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::top) << "nothing stored for Wayland yet";
    HUDBarPrefs::setDockEdge(HUDDockEdge::topLeft);
    EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::topLeft);
    EXPECT_EQ(HUDBarPrefs::panelID(), QStringLiteral("hud.wayland"));

    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(HUDBarPrefs::dockEdge(), HUDDockEdge::bottomRight);
    qputenv("XDG_SESSION_TYPE", type);
    if (!display.isEmpty())
        qputenv("WAYLAND_DISPLAY", display);
    test::clearBarPrefs();
}
