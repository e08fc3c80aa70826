#include "editor/tables/TableCellOverflowHit.h"
#include "editor/tables/TableColor.h"
#include "editor/tables/TableHover.h"
#include "editor/tables/TableResize.h"
#include "markdown/TableLayout.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Zone = TableHover::Zone;

namespace {

// Rows at y 0…20, 30…50, 60…80 starting at x 100; columns 0, 50, 120, 200 wide boundaries.
TableHover::BlockGeometry table(double dy = 0)
{
    return *TableChromeGeometry::buildBlockGeometry(
        {QRectF(100, dy, 200, 20), QRectF(100, dy + 30, 200, 20), QRectF(100, dy + 60, 200, 20)}, {0, 50, 120, 200});
}

} // namespace

TEST(TableHover, Geometry)
{
    EXPECT_EQ(TableChromeGeometry::extendedRowBands({{0, 20}, {30, 50}}), (QList<Band> {{0, 25}, {25, 50}}));
    EXPECT_EQ(TableChromeGeometry::extendedRowBands({{0, 20}}), (QList<Band> {{0, 20}}));
    const auto g = table();
    EXPECT_EQ(g.frame, QRectF(100, 0, 200, 80));
    EXPECT_EQ(g.columnXBands.last(), (Band {220, 300}));
    EXPECT_EQ(g.rowRuleYs, (QList<double> {-5, 25, 55, 85}));
    EXPECT_FALSE(TableChromeGeometry::buildBlockGeometry({}, {0, 10}));
    EXPECT_EQ(TableChromeGeometry::clamped(QRectF(50, 0, 300, 10), QRectF(0, 0, 200, 100)), QRectF(0, 0, 300, 10));
    EXPECT_EQ(TableChromeGeometry::clamped(QRectF(190, 95, 20, 10), QRectF(0, 0, 200, 100)), QRectF(180, 90, 20, 10));
}

TEST(TableHover, Zones)
{
    const QList<TableHover::BlockGeometry> two {table(), table(200)};
    const struct {
        QPointF point;
        Zone zone;
    } cases[] = {
        {{90, 40}, {Zone::Kind::rowHandle, 0, 1}},
        {{100, 40}, Zone::none()},
        {{230, -10}, {Zone::Kind::columnHandle, 0, 2}},
        {{150, 90}, {Zone::Kind::addRowBar, 0, 0}},
        {{150, 104}, Zone::none()},
        {{305, 95}, {Zone::Kind::addRowBar, 0, 0}}, // the bar runs under the add-column bar
        {{305, 40}, {Zone::Kind::addColumnBar, 0, 0}},
        {{90, 240}, {Zone::Kind::rowHandle, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableHover::decide(c.point, two), c.zone) << c.point.x() << "," << c.point.y();
}

TEST(TableHover, FadeOpacity)
{
    using K = TableChromePresentation::State::Kind;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_DOUBLE_EQ(TableChromePresentation::opacity({K::appearing, now.addMSecs(-100)}, now, 0.2), 0.5);
    EXPECT_DOUBLE_EQ(TableChromePresentation::opacity({K::disappearing, now.addMSecs(-300)}, now, 0.2), 0);
    EXPECT_DOUBLE_EQ(TableChromePresentation::opacity({K::disappearing, now.addMSecs(100)}, now, 0.2), 1);
    EXPECT_DOUBLE_EQ(TableChromePresentation::opacity({K::hidden, {}}, now, 0.2), 0);
    EXPECT_DOUBLE_EQ(TableChromePresentation::opacity({K::visible, {}}, now, 0.2), 1);
}

TEST(TableResize, Boundaries)
{
    const QList<TableResize::BlockGeometry> cols {{QRectF(100, 0, 200, 50), {100, 200, 300}}};
    EXPECT_EQ(TableResize::hoveredBoundary({196, 10}, cols), (TableResize::Zone {0, 1}));
    EXPECT_FALSE(TableResize::hoveredBoundary({300, 10}, cols));
    EXPECT_FALSE(TableResize::hoveredBoundary({100, 10}, cols));
    EXPECT_FALSE(TableResize::hoveredBoundary({196, 60}, cols));
    EXPECT_FALSE(TableResize::hoveredBoundary({100, 10}, {{QRectF(100, 0, 100, 50), {100, 200}}}));
    EXPECT_FALSE(TableResize::hoveredBoundary({196, 10}, {{QRectF(100, 0, 200, 50), {100, 200, 200}}}));

    const QList<TableRowResize::BlockGeometry> rows {{QRectF(0, 0, 100, 60), {0, 30, 60}}};
    EXPECT_EQ(TableRowResize::hoveredBoundary({50, 33}, rows), (TableRowResize::Zone {0, 1}));
    EXPECT_EQ(TableRowResize::hoveredBoundary({50, 58}, rows), (TableRowResize::Zone {0, 2}));
    EXPECT_FALSE(TableRowResize::hoveredBoundary({50, 2}, rows));
    EXPECT_FALSE(TableRowResize::hoveredBoundary({150, 33}, rows));

    const auto widths = TableResize::contentWidths({0, 56, 172}, 8);
    EXPECT_EQ(widths, (QList<double> {40, 100}));
    const auto fractions = TableResize::proportionalWidths(widths);
    ASSERT_EQ(fractions.size(), 2);
    EXPECT_NEAR(fractions[0], 0.285714, 1e-6);
    EXPECT_TRUE(TableResize::proportionalWidths({0, 0}).isEmpty());
    EXPECT_EQ(TableRowResize::rowHeights({0, 30, 70}), (QList<double> {30, 40}));
}

TEST(TableReorderDrag, SlotsAndIndicator)
{
    const QList<Band> bands {{0, 10}, {10, 20}, {20, 30}, {40, 50}};
    EXPECT_EQ(TableReorderDrag::containingIndex(-5, bands, 1, 4), 1);
    EXPECT_EQ(TableReorderDrag::containingIndex(60, bands, 0, 4), 3);
    EXPECT_EQ(TableReorderDrag::containingIndex(15, bands, 0, 4), 1);
    EXPECT_FALSE(TableReorderDrag::containingIndex(35, bands, 0, 4));
    EXPECT_FALSE(TableReorderDrag::containingIndex(5, bands, 0, 5));
    EXPECT_EQ(TableReorderDrag::indicatorPosition(3, 1, bands), 50);
    EXPECT_EQ(TableReorderDrag::indicatorPosition(1, 3, bands), 10);
    EXPECT_FALSE(TableReorderDrag::indicatorPosition(2, 2, bands));
    EXPECT_FALSE(TableReorderDrag::indicatorPosition(std::nullopt, 2, bands));
}

TEST(TableColor, NamesAndBackgrounds)
{
    EXPECT_FALSE(TableColors::fromRawValue(u"Blue"_qs));
    EXPECT_EQ(TableColors::fromRawValue(u"blue"_qs), TableColor::blue);
    EXPECT_FALSE(TableColors::backgroundColor(TableColor::defaultColor, false));
    EXPECT_FALSE(TableColors::backgroundColor(TableColor::defaultColor, true));
    const QColor gray = *TableColors::backgroundColor(TableColor::gray, false);
    EXPECT_EQ(gray.rgb() & 0xFFFFFF, 0x787878u);
    EXPECT_NEAR(gray.alphaF(), 0.12, 0.01);
    EXPECT_NEAR(TableColors::backgroundColor(TableColor::red, true)->alphaF(), 0.18, 0.01);
}

TEST(TableChromeMenuModel, ItemsAndSwatches)
{
    const auto enabled = [](const QList<TableChromeMenuModel::Item>& items) {
        QStringList out;
        for (const auto& i : items)
            if (i.isEnabled)
                out << i.label;
        return out;
    };
    EXPECT_EQ(enabled(TableChromeMenuModel::rowMenuItems(0, 3)),
        (QStringList {u"Insert below"_qs, u"Duplicate"_qs, u"Clear contents"_qs, u"Color"_qs}));
    EXPECT_TRUE(enabled(TableChromeMenuModel::rowMenuItems(1, 3)).contains(u"Move down"_qs));
    EXPECT_FALSE(enabled(TableChromeMenuModel::rowMenuItems(1, 3)).contains(u"Move up"_qs));
    EXPECT_EQ(enabled(TableChromeMenuModel::rowMenuItems(3, 3)).filter(u"Move"_qs), (QStringList {u"Move up"_qs}));
    EXPECT_EQ(enabled(TableChromeMenuModel::columnMoveItems(0, 3)), (QStringList {u"Move right"_qs}));
    EXPECT_EQ(enabled(TableChromeMenuModel::columnMoveItems(2, 3)), (QStringList {u"Move left"_qs}));
    const auto swatches = TableChromeMenuModel::colorSwatches();
    ASSERT_EQ(swatches.size(), 10);
    EXPECT_EQ(swatches[0].label, u"No color");
    EXPECT_EQ(swatches[1].label, u"Gray");
    EXPECT_EQ(TableChromeMenuModel::moveAction(u"Move left"_qs), TableChromeMenuModel::MoveAction::left);
    EXPECT_FALSE(TableChromeMenuModel::moveAction(u"Delete"_qs));
}

TEST(TableCellOverflowHit, ItemsAndBoundaries)
{
    const QList<TableCellOverflowHit::Item> items {{QRectF(), u"abc"_qs, false, 10}, {QRectF(), u"de"_qs, true, 20}};
    EXPECT_EQ(TableCellOverflowHit::item(13, items)->characterRangeStart, 10);
    EXPECT_EQ(TableCellOverflowHit::item(20, items)->characterRangeStart, 20);
    EXPECT_FALSE(TableCellOverflowHit::item(15, items));
    const TextMeasure tenEach = [](QStringView s) { return 10.0 * s.size(); };
    EXPECT_EQ(TableCellOverflowHit::nearestBoundary(u"abcd"_qs, 14, tenEach), 1);
    EXPECT_EQ(TableCellOverflowHit::nearestBoundary(u"abcd"_qs, 15, tenEach), 1); // a tie: the first wins
    EXPECT_EQ(TableCellOverflowHit::nearestBoundary(u""_qs, 15, tenEach), 0);
    // Never between the halves of a surrogate pair.
    EXPECT_NE(TableCellOverflowHit::nearestBoundary(u"😀x"_qs, 10, tenEach), 1);
}

TEST(TableCellOverflowHit, CaretFollowsTheMeasuredPrefixOfTheCell)
{
    // Container coordinates; the view's container origin is (5, 7).
    const QList<TableCellOverflowHit::Item> items {
        {QRectF(40, 100, 80, 22), u"Wide body"_qs, false, 10}, {QRectF(40, 30, 80, 24), u"Wide head"_qs, true, 50}};
    const QPointF origin(5, 7);
    const auto header = MarkdownEditorStyle::tableCellWidthMeasurer(true);
    const auto body = MarkdownEditorStyle::tableCellWidthMeasurer(false);
    // The header row's semibold text is wider than the body's regular one, so a mixed-up measure shows.
    ASSERT_NE(header(u"Wide"), body(u"Wide"));
    struct Case {
        int caret;
        double platformWidth;
        QRectF expected;
    };
    const Case cases[] {
        {10, 2, QRectF(45, 107, 2, 22)}, // cell start: no prefix
        {14, 2, QRectF(45 + body(u"Wide"), 107, 2, 22)},
        {19, 0, QRectF(45 + body(u"Wide body"), 107, 1, 22)}, // cell end; a hairline platform caret widens to 1
        {54, 1, QRectF(45 + header(u"Wide"), 37, 1, 24)},
    };
    for (const Case& c : cases) {
        const auto r = TableCellOverflowHit::caretRect(items, c.caret, QRectF(0, 0, c.platformWidth, 17), origin);
        ASSERT_TRUE(r) << c.caret;
        EXPECT_EQ(*r, c.expected) << c.caret;
    }
    // A caret outside every overflow line keeps the platform's placement.
    EXPECT_FALSE(TableCellOverflowHit::caretRect(items, 30, QRectF(0, 0, 2, 17), origin));
    EXPECT_FALSE(TableCellOverflowHit::caretRect({}, 10, QRectF(0, 0, 2, 17), origin));
}
