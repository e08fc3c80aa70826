#pragma once
#include <QRect>

class QScrollArea;
class QWidget;

namespace tollvane {

// The scrolling list of a menu shortened to fit the visible area: the menu's rows in a frameless vertical scroll
// area of the given height, with the highlighted row kept in view.
struct MenuScroll {
    // `content` becomes the area's widget; the area is a child of `parent` and is `height` points tall.
    static QScrollArea* wrap(QWidget* content, double height, QWidget* parent);
    // Scrolls just enough that the row is wholly in view: a row rect in the content's coordinates (a painted
    // list), or a row widget of the content. A freshly built area is laid out only on the next turn, so the
    // scroll is applied again then.
    static void reveal(QScrollArea& area, const QRect& row);
    static void reveal(QScrollArea& area, QWidget* row);
};

} // namespace tollvane
