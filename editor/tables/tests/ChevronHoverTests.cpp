#include "editor/tables/ChevronHover.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(ChevronHover, ToggleHighlight)
{
    const QList<std::pair<TextRange, QRectF>> zones {{TextRange(0, 1), QRectF(0, 0, 10, 10)},
        {TextRange(20, 1), QRectF(0, 40, 10, 10)}};
    auto c = ChevronHover::toggle({5, 5}, zones, {});
    EXPECT_EQ(c.state.hoveredRange, TextRange(0, 1));
    EXPECT_EQ(c.state.washRect, QRectF(-7, -7, 24, 24));
    EXPECT_TRUE(c.clearsBlockBand);
    EXPECT_EQ(c.dirty, QRectF(-2, -2, 14, 14));
    const auto same = ChevronHover::toggle({6, 6}, zones, c.state);
    EXPECT_TRUE(same.dirty.isNull());
    const auto moved = ChevronHover::toggle({5, 45}, zones, c.state);
    EXPECT_EQ(moved.state.hoveredRange, TextRange(20, 1));
    EXPECT_EQ(moved.dirty, QRectF(-2, -2, 14, 54));
    const auto left = ChevronHover::toggle({50, 50}, zones, moved.state);
    EXPECT_FALSE(left.state.hoveredRange);
    EXPECT_FALSE(left.state.washRect);
}

TEST(ChevronHover, HeadingChevronAppearsAfterTheDwell)
{
    const QList<std::pair<qint64, QRectF>> zones {{3, QRectF(0, 0, 10, 10)}};
    auto c = ChevronHover::heading({5, 5}, 1.0, zones, {});
    EXPECT_TRUE(c.startDwellTimer);
    EXPECT_EQ(c.state.hoverOrdinal, 3);
    EXPECT_FALSE(ChevronHover::reveal(1.3, zones, c.state).state.revealedOrdinal);
    const auto shown = ChevronHover::reveal(1.45, zones, c.state);
    EXPECT_EQ(shown.state.revealedOrdinal, 3);
    EXPECT_EQ(ChevronHover::heading({6, 6}, 1.5, zones, shown.state).startDwellTimer, false);
    const auto away = ChevronHover::heading({50, 50}, 1.6, zones, shown.state);
    EXPECT_FALSE(away.state.revealedOrdinal);
    EXPECT_TRUE(away.cancelDwellTimer);
    EXPECT_EQ(away.dirty, QRectF(-2, -2, 14, 14));
}
