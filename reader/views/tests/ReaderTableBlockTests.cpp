#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "reader/ReaderTableWidth.h"
#include "reader/views/ReaderTableBlock.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QColor ink(20, 20, 20);
const QColor soft(74, 72, 68);
using Rows = QList<QList<QString>>;
using A = TableAlignment;

const ReaderTableGrid::Cell& cellAt(const ReaderTableGrid& grid, int rowIndex, int column)
{
    for (const auto& cell : grid.cells())
        if (cell.rowIndex == rowIndex && cell.column == column)
            return cell;
    throw std::runtime_error("no such cell");
}

// Lays the table out in a reader column of the given width, as the page shows it.
void showAt(QWidget& table, int width)
{
    table.resize(width, 200);
    table.show();
    QApplication::processEvents();
}

QString shown(const ReaderTableGrid::Cell& cell)
{
    return cell.text->textStorage().string();
}

} // namespace

TEST(ReaderTableBlock, StartsAtItsNaturalWidthAndFillsTheColumnOnceMeasured)
{
    ReaderTableBlock table({u"Name"_qs, u"Value"_qs}, {A::left, A::left}, Rows {{u"one"_qs, u"1"_qs}}, ink, soft);
    const double natural = ReaderTableWidth::natural({u"Name"_qs, u"Value"_qs}, Rows {{u"one"_qs, u"1"_qs}});
    EXPECT_FALSE(table.availableWidth());
    EXPECT_FALSE(table.grid()->columnWidths());
    EXPECT_EQ(table.totalWidth(), natural);
    // Flexible columns: at least 64 points of content each.
    for (const auto& cell : table.grid()->cells())
        EXPECT_GE(cell.frame.width(), 64 + 24);

    table.publishAvailableWidth(0);
    table.publishAvailableWidth(-5);
    EXPECT_FALSE(table.availableWidth());

    showAt(table, 600);
    ASSERT_EQ(table.availableWidth(), 600.0);
    EXPECT_EQ(table.totalWidth(), 600);
    EXPECT_EQ(table.grid()->width(), 600);
    EXPECT_EQ(table.scrollArea()->geometry().width(), 600);
    // Both columns widened by the same amount over their natural width.
    const double spare = (600 - natural) / 2;
    const auto measured = ReaderTableWidth::measuredWidths({u"Name"_qs, u"Value"_qs}, Rows {{u"one"_qs, u"1"_qs}});
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(cellAt(*table.grid(), 0, c).frame.width(), 24 + std::max(64.0, measured[c]) + spare, 1e-6);
    EXPECT_EQ(table.heightForWidth(600), table.grid()->height());
}

TEST(ReaderTableBlock, ShrinksToItsWidestWordsOrScrollsSideways)
{
    const QList<QString> header {u"Topic"_qs, u"Notes"_qs};
    const Rows shrinkable {{u"Planning the quarterly offsite agenda"_qs,
        u"Collect the room options, the budget and the travel plans before Friday"_qs}};
    ReaderTableBlock fits(header, {}, shrinkable, ink, soft);
    ASSERT_GT(fits.totalWidth(), 400);
    showAt(fits, 400);
    EXPECT_NEAR(fits.totalWidth(), 400, 1e-6);
    EXPECT_EQ(fits.grid()->width(), 400);
    EXPECT_EQ(fits.scrollArea()->horizontalScrollBar()->maximum(), 0);
    // The long cells wrap and every cell of the row is as tall as the tallest.
    const auto& left = cellAt(*fits.grid(), 1, 0);
    const auto& right = cellAt(*fits.grid(), 1, 1);
    EXPECT_TRUE(right.wraps);
    EXPECT_EQ(left.frame.height(), right.frame.height());
    EXPECT_EQ(fits.grid()->rowHeights().value(1), right.frame.height());
    EXPECT_GT(right.frame.height(), cellAt(*fits.grid(), 0, 1).frame.height() * 1.5);

    const Rows unbreakable {{u"Averyveryverylongunbreakablewordthatwillnotfit"_qs,
        u"Anotherveryverylongunbreakablewordthatwillnotfit"_qs}};
    ReaderTableBlock scrolls(header, {}, unbreakable, ink, soft);
    const double natural = scrolls.totalWidth();
    showAt(scrolls, 300);
    EXPECT_EQ(scrolls.totalWidth(), natural);
    EXPECT_GT(scrolls.grid()->width(), 300);
    EXPECT_EQ(scrolls.scrollArea()->width(), 300);
    EXPECT_GT(scrolls.scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scrolls.heightForWidth(300), scrolls.grid()->height());
}

TEST(ReaderTableBlock, CellsShowBreaksLinksAndInlineStyling)
{
    ReaderTableBlock table({u"Item"_qs, u"Link"_qs, u"Math"_qs}, {A::left, A::left, A::left},
        Rows {{u"Alpha<br>Beta"_qs, u"[[Project Plan]]"_qs, u"1 * 2 * 3"_qs},
            {u"**bold** text"_qs, u"[[Plan"_qs, u"plain"_qs}},
        ink, soft);
    showAt(table, 600);
    const ReaderTableGrid& grid = *table.grid();
    const auto& broken = cellAt(grid, 1, 0);
    EXPECT_TRUE(broken.hasBreak);
    EXPECT_EQ(shown(broken), u"Alpha\nBeta"_qs);
    // Two lines make the row taller than a one-line row; its neighbours share the height.
    EXPECT_GT(broken.frame.height(), cellAt(grid, 2, 0).frame.height() * 1.5);
    EXPECT_EQ(cellAt(grid, 1, 1).frame.height(), broken.frame.height());
    EXPECT_EQ(cellAt(grid, 1, 2).frame.height(), broken.frame.height());

    EXPECT_EQ(shown(cellAt(grid, 1, 1)), u"Project Plan"_qs);
    EXPECT_EQ(shown(cellAt(grid, 2, 1)), u"[[Plan"_qs);
    EXPECT_EQ(shown(cellAt(grid, 1, 2)), u"1 * 2 * 3"_qs);
    const auto& bold = cellAt(grid, 2, 0);
    EXPECT_EQ(shown(bold), u"bold text"_qs);
    EXPECT_TRUE(bold.text->textStorage().attributes(0).font()->bold());
    EXPECT_FALSE(bold.text->textStorage().attributes(6).font()->bold());
    EXPECT_EQ(cellAt(grid, 0, 0).text->textStorage().attributes(0).font()->weight(), QFont::DemiBold);
}

TEST(ReaderTableBlock, RulesBetweenRowsAndColumnsOnly)
{
    struct Case {
        const char* name;
        Rows rows;
        int rowIndex;
        int column;
        bool lastRow;
        bool lastColumn;
    };
    const QList<QString> header {u"A"_qs, u"B"_qs};
    const Case cases[] = {
        {"header only: no rule under the header", {}, 0, 0, true, false},
        {"header only, last column", {}, 0, 1, true, true},
        {"header above a body row", {{u"1"_qs, u"2"_qs}}, 0, 0, false, false},
        {"last body row", {{u"1"_qs, u"2"_qs}}, 1, 1, true, true},
        {"middle body row", {{u"1"_qs, u"2"_qs}, {u"3"_qs, u"4"_qs}}, 1, 1, false, true},
        {"an extra cell is past the last column", {{u"1"_qs, u"2"_qs, u"extra"_qs}}, 1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderTableBlock table(header, {}, c.rows, ink, soft);
        showAt(table, 500);
        const auto& cell = cellAt(*table.grid(), c.rowIndex, c.column);
        EXPECT_EQ(cell.isLastRow, c.lastRow);
        EXPECT_EQ(cell.isLastColumn, c.lastColumn);
    }

    // Drawn: under the header of a table with a body, and between the columns; never on the outer edges.
    ReaderTableBlock table(header, {}, Rows {{u"1"_qs, u"2"_qs}}, ink, QColor(0, 0, 255));
    showAt(table, 400);
    const QImage image = table.grid()->grab().toImage();
    const double dpr = image.devicePixelRatio();
    const QRectF head = cellAt(*table.grid(), 0, 0).frame;
    const QRectF body = cellAt(*table.grid(), 1, 0).frame;
    // The rules are blue over a grey background: blue over red tells a rule from the background.
    auto blueAt = [&](double x, double y) {
        const QColor c(image.pixel(int(x * dpr), int(y * dpr)));
        return c.blue() - c.red();
    };
    EXPECT_GT(blueAt(head.center().x(), head.bottom() - 0.75), 40);
    EXPECT_GT(blueAt(head.right() - 0.5, head.center().y()), 20);
    EXPECT_LT(blueAt(body.center().x(), body.bottom() - 0.75 - 3), 10);
}

TEST(ReaderTableBlock, AlignmentPlacesTheTextInItsFixedWidth)
{
    ReaderTableBlock table({u"Left"_qs, u"Centre"_qs, u"Right"_qs, u"None"_qs}, {A::left, A::center, A::right},
        Rows {{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}, {u"one"_qs}}, ink, soft);
    showAt(table, 800);
    const ReaderTableGrid& grid = *table.grid();
    const auto& left = cellAt(grid, 1, 0);
    const auto& centre = cellAt(grid, 1, 1);
    const auto& right = cellAt(grid, 1, 2);
    const auto& none = cellAt(grid, 1, 3);
    EXPECT_EQ(right.alignment, A::right);
    EXPECT_EQ(none.alignment, A::left);
    EXPECT_NEAR(left.text->geometry().left(), left.frame.left() + 12, 1);
    EXPECT_NEAR(none.text->geometry().left(), none.frame.left() + 12, 1);
    EXPECT_NEAR(right.text->geometry().right() + 1, right.frame.right() - 12, 2);
    EXPECT_NEAR(centre.text->geometry().center().x(), centre.frame.center().x(), 2);
    // Every column is exactly its resolved width, and the text sits 8 points below the cell's top.
    const auto widths = *grid.columnWidths();
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(cellAt(grid, 0, c).frame.width(), widths[c] + 24, 1e-6);
    EXPECT_EQ(left.text->geometry().top(), int(left.frame.top() + 8));
    // A short row leaves the rest of its row empty.
    int shortRowCells = 0;
    for (const auto& cell : grid.cells())
        shortRowCells += cell.rowIndex == 2;
    EXPECT_EQ(shortRowCells, 1);
}

TEST(ReaderTableBlock, ExtraBodyCellsHaveFlexibleWidthsAndAnEmptyHeaderHasNoWidth)
{
    ReaderTableBlock table({u"A"_qs}, {}, Rows {{u"1"_qs, u"a rather long extra cell"_qs}}, ink, soft);
    showAt(table, 400);
    const auto& extra = cellAt(*table.grid(), 1, 1);
    EXPECT_EQ(shown(extra), u"a rather long extra cell"_qs);
    EXPECT_GT(extra.frame.width(), 64 + 24);
    EXPECT_GE(extra.frame.left(), cellAt(*table.grid(), 0, 0).frame.right());

    ReaderTableBlock empty({}, {}, {}, ink, soft);
    EXPECT_EQ(empty.totalWidth(), 0);
    showAt(empty, 400);
    EXPECT_TRUE(empty.grid()->columnWidths()->isEmpty());
    EXPECT_EQ(empty.totalWidth(), 0);
    EXPECT_TRUE(empty.grid()->cells().empty());
}

// A fixture table in a reader column, against a stored image.
TEST(ReaderScreenshots, FixtureTableMatchesTheStoredImage)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 253, 247));
    page.setPalette(palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new ReaderTableBlock({u"Task"_qs, u"Owner"_qs, u"Days"_qs}, {A::left, A::center, A::right},
        Rows {{u"Draft the **plan**"_qs, u"[[Mira]]"_qs, u"3"_qs}, {u"Review<br>and sign off"_qs, u"Jon"_qs, u"12"_qs},
            {u"Ship"_qs, u"~~Ana~~ Lee"_qs, u"1"_qs}},
        ink, soft));
    column->addWidget(new ReaderTableBlock({u"Decision"_qs, u"Why"_qs}, {},
        Rows {{u"Keep the weekly review short"_qs,
            u"Most of the discussion happens in the notes beforehand, so the meeting only settles open points"_qs}},
        ink, soft));
    column->addStretch();
    page.resize(560, 480);
    page.show();
    QApplication::processEvents();
    const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);

    EXPECT_TRUE(test::matchesStoredImage(image, u"reader/views/tests/data/reader_table_fixture.png"_qs, 0.004));
}
