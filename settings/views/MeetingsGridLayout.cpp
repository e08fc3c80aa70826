#include "settings/views/MeetingsGridLayout.h"
#include "settings/MeetingsGridPlan.h"

#include <QWidget>
#include <cmath>
#include <numeric>

namespace tollvane {

MeetingsGridLayout::MeetingsGridLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

MeetingsGridLayout::~MeetingsGridLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void MeetingsGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* MeetingsGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<double> MeetingsGridLayout::rowHeights(int width, int* columns, double* cellWidth) const
{
    const int n = int(m_items.size());
    *columns = MeetingsGridPlan::columnCount(width, n);
    const int c = std::max(*columns, 1);
    *cellWidth = (width - (c - 1) * MeetingsGridPlan::gutter) / c;
    QList<double> heights;
    for (const QLayoutItem* item : m_items)
        heights << (item->hasHeightForWidth() ? item->heightForWidth(int(*cellWidth)) : item->sizeHint().height());
    return MeetingsGridPlan::rowHeights(heights, *columns);
}

int MeetingsGridLayout::heightForWidth(int width) const
{
    int columns = 1;
    double cell = 0;
    const QList<double> rows = rowHeights(width, &columns, &cell);
    if (rows.isEmpty())
        return 0;
    return int(
        std::lround(std::accumulate(rows.begin(), rows.end(), 0.0) + MeetingsGridPlan::gutter * (rows.size() - 1)));
}

void MeetingsGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    int columns = 1;
    double cell = 0;
    const QList<double> rows = rowHeights(rect.width(), &columns, &cell);
    double top = rect.top();
    for (int i = 0; i < m_items.size(); ++i) {
        const int r = i / columns, k = i % columns;
        if (k == 0 && r > 0)
            top += rows[r - 1] + MeetingsGridPlan::gutter;
        // Every cell of a row is offered the row's full height.
        const double x = rect.left() + k * (cell + MeetingsGridPlan::gutter);
        m_items[i]->setGeometry(QRectF(x, top, cell, rows[r]).toRect());
    }
}

} // namespace tollvane
