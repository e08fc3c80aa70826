#include "editor/inline/views/MenuScroll.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <functional>
#include <optional>

namespace tollvane {

namespace {

void scrollTo(QScrollArea& area, const QRect& row)
{
    QScrollBar* bar = area.verticalScrollBar();
    const int top = bar->value();
    // Not the viewport's own height: that follows only once the area is laid out.
    const int visible = area.maximumViewportSize().height();
    if (row.top() < top)
        bar->setValue(row.top());
    else if (row.bottom() + 1 > top + visible)
        bar->setValue(row.bottom() + 1 - visible);
}

void revealNowAndNextTurn(QScrollArea& area, const std::function<std::optional<QRect>()>& row)
{
    if (const auto r = row())
        scrollTo(area, *r);
    QTimer::singleShot(0, &area, [a = QPointer<QScrollArea>(&area), row] {
        if (const auto r = a ? row() : std::nullopt)
            scrollTo(*a, *r);
    });
}

} // namespace

QScrollArea* MenuScroll::wrap(QWidget* content, double height, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    // A click on a row must leave the keyboard with the text the menu edits: a scroll area takes click focus.
    area->setFocusPolicy(Qt::NoFocus);
    area->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The menu paints its own plate and edge behind the rows. Taking a widget turns its fill on, which would
    // cover both with the colour of the surface beneath, so the fill goes off after.
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    content->setAutoFillBackground(false);
    area->setFixedHeight(int(height));
    // The scroll bar stands beside the rows, not over their right column.
    area->setMinimumWidth(content->sizeHint().width() + area->verticalScrollBar()->sizeHint().width());
    return area;
}

void MenuScroll::reveal(QScrollArea& area, const QRect& row)
{
    revealNowAndNextTurn(area, [row]() -> std::optional<QRect> { return row; });
}

void MenuScroll::reveal(QScrollArea& area, QWidget* row)
{
    revealNowAndNextTurn(area, [r = QPointer<QWidget>(row)]() -> std::optional<QRect> {
        if (!r)
            return std::nullopt;
        return r->geometry();
    });
}

} // namespace tollvane
