#include "editor/blocks/views/BlockChromeViews.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {
// The shared test main has made the application; a second one would be torn down after it at exit.
QApplication& app()
{
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        buttons, {});
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void drag(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at, Qt::LeftButton); }
void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }
void key(QWidget* w, int k)
{
    QKeyEvent e(QEvent::KeyPress, k, {});
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(BlockChromeViews, HandlePressWithinThreePointsIsAClickBeyondItADrag)
{
    app();
    QWidget host;
    host.resize(400, 300);
    BlockChromeOverlayView overlay(&host);
    overlay.move(10, 40);
    host.show();
    int clicks = 0, starts = 0, plus = 0;
    QPointF ended;
    overlay.onHandleClick = [&] { ++clicks; };
    overlay.onPlusClick = [&] { ++plus; };
    overlay.onDragStart = [&] { ++starts; };
    overlay.onDragEnded = [&](QPointF p) { ended = p; };
    const QPoint handle(33, 11);
    press(&overlay, handle);
    drag(&overlay, handle + QPoint(2, 2));
    release(&overlay, handle + QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(starts, 0);

    press(&overlay, handle);
    drag(&overlay, handle + QPoint(0, 30));
    release(&overlay, handle + QPoint(0, 30));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ended, QPointF(10 + 33, 40 + 41)); // in the text view's coordinates

    press(&overlay, QPoint(11, 11));
    release(&overlay, QPoint(11, 11));
    EXPECT_EQ(plus, 1);
}

TEST(BlockChromeViews, MenuKeyboardKeepsDisabledRowsOpen)
{
    app();
    BlockChromeMenuView menu;
    std::vector<int> chosen;
    menu.onSelect = [&](int i) { chosen.push_back(i); };
    menu.setItems(BlockChromeMenuModel::items(0, 1), 0);
    menu.show();
    EXPECT_EQ(menu.sizeHint().height(), 8 + 4 * BlockChromeMenuView::rowHeight);
    key(&menu, Qt::Key_Down);
    key(&menu, Qt::Key_Down);
    key(&menu, Qt::Key_Return); // "Move up" on the first block: disabled
    EXPECT_TRUE(chosen.empty());
    key(&menu, Qt::Key_Down);
    key(&menu, Qt::Key_Down);
    EXPECT_EQ(menu.highlightedIndex(), 3); // stays on the last row
    key(&menu, Qt::Key_Up);
    key(&menu, Qt::Key_Up);
    key(&menu, Qt::Key_Up);
    key(&menu, Qt::Key_Up);
    EXPECT_EQ(menu.highlightedIndex(), 0);
    key(&menu, Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<int> {0}));
    press(&menu, QPoint(50, 4 + BlockChromeMenuView::rowHeight + 5));
    release(&menu, QPoint(50, 4 + BlockChromeMenuView::rowHeight + 5));
    EXPECT_EQ(chosen, (std::vector<int> {0, 1}));
}
