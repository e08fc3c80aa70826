#include "editor/tables/TableMetaWriter.h"
#include "editor/tables/views/TableChromeController.h"
#include "editor/tables/views/TableChromeViews.h"
#include "testing/QtPrinters.h"

#include <QApplication>
#include <QMouseEvent>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace tollvane;
using ZK = TableHover::Zone::Kind;

namespace {

class Host : public TableChromeHost {
public:
    QString content = u"| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |"_qs;
    QWidget view;
    std::optional<LineRange> deleted;
    int structural = 0;

    Host() { view.resize(600, 400); }
    QString text() const override { return content; }
    int caret() const override { return 0; }
    QWidget* overlayParent() const override { return const_cast<QWidget*>(&view); }
    QRectF containerRect() const override { return QRectF(view.rect()); }
    bool applyEdit(const TableEdit& edit) override
    {
        content.replace(edit.range.location, edit.range.length, edit.replacement);
        return true;
    }
    bool applyStructuralEdit(const TableEdit& edit) override
    {
        ++structural;
        return applyEdit(edit);
    }
    void deleteTableBlock(LineRange lines) override { deleted = lines; }
    std::pair<double, double> baseRowHeights() const override { return {30, 20}; }
};

// Rows at 100…120, 130…150, 160…180 from x 100; columns 0, 80, 160.
QList<TableHover::BlockGeometry> geometry()
{
    return {*TableChromeGeometry::buildBlockGeometry(
        {QRectF(100, 100, 160, 20), QRectF(100, 130, 160, 20), QRectF(100, 160, 160, 20)}, {0, 80, 160})};
}

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(TableChromeController, HoverShowsOnePieceAndFades)
{
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry());
    chrome.handleHoverMouseMoved({90, 140});
    EXPECT_EQ(chrome.zone(), (TableHover::Zone {ZK::rowHandle, 0, 1}));
    ASSERT_TRUE(chrome.overlay());
    EXPECT_EQ(chrome.overlay()->geometry(), QRect(80, 125, 20, 30));
    EXPECT_EQ(chrome.presentation().kind, TableChromePresentation::State::Kind::appearing);
    EXPECT_TRUE(chrome.isFadeTickerRunning());
    chrome.stepFade(QDateTime::currentDateTimeUtc().addMSecs(200));
    EXPECT_EQ(chrome.presentation().kind, TableChromePresentation::State::Kind::visible);
    EXPECT_DOUBLE_EQ(chrome.overlay()->presentationOpacity(), 1);
    EXPECT_FALSE(chrome.isFadeTickerRunning());
    // To another piece: no fade between pieces.
    chrome.handleHoverMouseMoved({120, 90});
    EXPECT_EQ(chrome.zone(), (TableHover::Zone {ZK::columnHandle, 0, 0}));
    EXPECT_EQ(chrome.presentation().kind, TableChromePresentation::State::Kind::visible);
    // Over the cells: nothing shown, the old piece fades out and no longer reacts.
    chrome.handleHoverMouseMoved({150, 140});
    EXPECT_FALSE(chrome.overlay());
    ASSERT_TRUE(chrome.fadingOverlay());
    EXPECT_TRUE(chrome.fadingOverlay()->isInert());
    chrome.stepFade(QDateTime::currentDateTimeUtc().addMSecs(300));
    EXPECT_FALSE(chrome.fadingOverlay());
}

TEST(TableChromeController, AppendBarsAndMenuActions)
{
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry());
    chrome.handleHoverMouseMoved({150, 192});
    ASSERT_EQ(chrome.zone().kind, ZK::addRowBar);
    chrome.handleChromeClick();
    EXPECT_EQ(host.content, u"| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n| | |");

    chrome.dismissTableChrome(); // the text changed
    chrome.setGeometries(geometry());
    chrome.handleHoverMouseMoved({90, 140});
    chrome.handleChromeClick();
    ASSERT_TRUE(chrome.menuState());
    ASSERT_TRUE(chrome.menuView());
    EXPECT_GE(chrome.menuView()->width(), 180);
    EXPECT_EQ(chrome.menuView()->geometry().top(), 155); // under the handle
    // While the menu is open the chrome stays.
    chrome.handleHoverMouseMoved({150, 192});
    EXPECT_EQ(chrome.zone().kind, ZK::rowHandle);
    EXPECT_TRUE(chrome.moveMenuHighlight(2)); // "Duplicate"
    EXPECT_TRUE(chrome.applyMenuHighlighted());
    EXPECT_FALSE(chrome.menuState());
    EXPECT_EQ(host.content, u"| a | b |\n| - | - |\n| 1 | 2 |\n| 1 | 2 |\n| 3 | 4 |\n| | |");
}

TEST(TableChromeController, ColourSubmenu)
{
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry());
    chrome.handleHoverMouseMoved({90, 140});
    chrome.handleChromeClick();
    chrome.moveMenuHighlight(5);
    EXPECT_TRUE(chrome.applyMenuHighlighted()); // "Color" keeps the menu open on the swatches
    ASSERT_TRUE(chrome.menuState());
    EXPECT_TRUE(chrome.menuState()->isColorSubmenuOpen);
    EXPECT_EQ(chrome.menuState()->highlightedIndex, 0);
    chrome.moveMenuHighlight(6); // "Blue"
    chrome.applyMenuHighlighted();
    TableMeta meta;
    meta.rowColors = {std::nullopt, u"blue"_qs, std::nullopt};
    EXPECT_TRUE(host.content.endsWith(*TableMetaWriter::serialize(meta)));
}

TEST(TableChromeController, HandleDragReordersAShortPressClicks)
{
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry());
    host.view.show();
    chrome.handleHoverMouseMoved({90, 140});
    TableChromeOverlayView* handle = chrome.overlay();
    ASSERT_TRUE(handle);
    // 2 points of movement: a click, the menu opens.
    mouse(handle, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, {10, 12}, Qt::LeftButton);
    mouse(handle, QEvent::MouseButtonRelease, {10, 12}, Qt::NoButton);
    EXPECT_TRUE(chrome.menuState());
    chrome.dismissMenu();
    // A longer move drags row 1 below row 2.
    mouse(handle, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, {10, 20}, Qt::LeftButton);
    ASSERT_TRUE(chrome.reorderSession());
    mouse(handle, QEvent::MouseMove, {10, 50}, Qt::LeftButton); // view y 175: row 2's band
    EXPECT_EQ(chrome.reorderSession()->slot, 2);
    EXPECT_TRUE(host.view.findChild<QWidget*>(u"tableDropBar"_qs));
    mouse(handle, QEvent::MouseButtonRelease, {10, 50}, Qt::NoButton);
    EXPECT_FALSE(chrome.reorderSession());
    EXPECT_FALSE(chrome.menuState());
    EXPECT_EQ(host.structural, 1);
    EXPECT_EQ(host.content, u"| a | b |\n| - | - |\n| 3 | 4 |\n| 1 | 2 |");
}

TEST(TableChromeController, AReorderDragBeginsOnlyWhereThereIsSomethingToMoveAndHoldsItsSlotNearARule)
{
    using Zone = TableHover::Zone;
    // Rows: header 100…120, body 130…150 and 160…180; columns 100…180 and 180…260.
    const struct {
        const char* name;
        Zone zone;
        QList<TableHover::BlockGeometry> geometries;
        bool begins;
    } cases[] = {
        {"a body row of two", Zone {ZK::rowHandle, 0, 1}, geometry(), true},
        {"the header row", Zone {ZK::rowHandle, 0, 0}, geometry(), false},
        {"a column of two", Zone {ZK::columnHandle, 0, 1}, geometry(), true},
        {"a row past the last band", Zone {ZK::rowHandle, 0, 3}, geometry(), false},
        {"a table not on screen", Zone {ZK::rowHandle, 1, 1}, geometry(), false},
        {"the only body row", Zone {ZK::rowHandle, 0, 1},
            {*TableChromeGeometry::buildBlockGeometry({QRectF(100, 100, 160, 20), QRectF(100, 130, 160, 20)}, {0, 80, 160})},
            false},
        {"the only column", Zone {ZK::columnHandle, 0, 0},
            {*TableChromeGeometry::buildBlockGeometry(
                {QRectF(100, 100, 80, 20), QRectF(100, 130, 80, 20), QRectF(100, 160, 80, 20)}, {0, 80})},
            false},
        {"an append bar", Zone {ZK::addRowBar, 0, 0}, geometry(), false},
    };
    for (const auto& c : cases) {
        Host host;
        TableChromeController chrome(host);
        chrome.setGeometries(c.geometries);
        chrome.beginReorderDrag(c.zone);
        EXPECT_EQ(chrome.reorderSession().has_value(), c.begins) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, c.begins) << c.name;
        if (c.begins) {
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor) << c.name;
        }
        chrome.cancelReorderDrag();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the drag's cursor goes with it: " << c.name;
    }

    // A second begin while a drag runs changes nothing; the slot holds 4 points past its band.
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry());
    chrome.beginReorderDrag(Zone {ZK::rowHandle, 0, 1});
    chrome.beginReorderDrag(Zone {ZK::rowHandle, 0, 2});
    ASSERT_TRUE(chrome.reorderSession());
    EXPECT_EQ(chrome.reorderSession()->source, 1);
    chrome.updateReorderDrag({150, 170});
    EXPECT_EQ(chrome.reorderSession()->slot, 2);
    chrome.updateReorderDrag({150, 157}); // in the gap above row 2, within its 4 points
    EXPECT_EQ(chrome.reorderSession()->slot, 2);
    chrome.updateReorderDrag({150, 140}); // back in the source's band
    EXPECT_FALSE(chrome.reorderSession()->slot);
    chrome.updateReorderDrag({150, 153}); // within the source's widened band: still no slot
    EXPECT_FALSE(chrome.reorderSession()->slot);
    chrome.cancelReorderDrag();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(TableChromeController, DeletingTheOnlyRowDeletesTheTable)
{
    Host host;
    host.content = u"x\n| a |\n| - |\n| 1 |"_qs;
    TableChromeController chrome(host);
    chrome.setGeometries({*TableChromeGeometry::buildBlockGeometry({QRectF(100, 100, 80, 20), QRectF(100, 130, 80, 20)}, {0, 80})});
    chrome.handleHoverMouseMoved({90, 140});
    chrome.handleChromeClick();
    chrome.moveMenuHighlight(4);
    chrome.applyMenuHighlighted();
    EXPECT_EQ(host.deleted, (LineRange {1, 4}));
}

TEST(TableChromeController, ColumnAndRowResizeWriteTheComment)
{
    Host host;
    TableChromeController chrome(host);
    chrome.setGeometries(geometry()); // column boundaries at x 100, 180, 260
    EXPECT_FALSE(chrome.beginColumnResize({100, 140})); // the outer edge is no handle
    ASSERT_TRUE(chrome.beginColumnResize({182, 140}));
    EXPECT_TRUE(chrome.isCursorGestureInFlight());
    ASSERT_TRUE(chrome.resizeGuide());
    EXPECT_TRUE(chrome.updateColumnResize({400, 140})); // clamped: the right column keeps 56 points
    EXPECT_EQ(chrome.columnResize()->liveBoundaries, (QList<double> {100, 204, 260}));
    EXPECT_TRUE(chrome.endColumnResize());
    EXPECT_FALSE(chrome.resizeGuide());
    TableMeta widths;
    widths.columnWidths = {88.0 / 128, 40.0 / 128};
    EXPECT_TRUE(host.content.endsWith(*TableMetaWriter::serialize(widths)));

    // Escape cancels a row drag and writes nothing.
    const QString before = host.content;
    ASSERT_TRUE(chrome.beginRowResize({150, 155})); // the rule between rows 1 and 2
    chrome.updateRowResize({150, 175});
    EXPECT_TRUE(chrome.cancelRowResizeIfActive());
    EXPECT_EQ(host.content, before);
    // A row dragged 20 points taller: every row gets an explicit height.
    ASSERT_TRUE(chrome.beginRowResize({150, 155}));
    chrome.updateRowResize({150, 175});
    EXPECT_TRUE(chrome.endRowResize());
    const auto meta = TableMeta::parse(host.content.split(u'\n').last());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->rowHeights, (QList<std::optional<double>> {30.0, 40.0, 20.0}));
    EXPECT_EQ(meta->columnWidths, widths.columnWidths);
}
