#include "editor/tables/TableCellOverflowHit.h"

#include "markdown/TableLayout.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

std::optional<TableCellOverflowHit::Item> TableCellOverflowHit::item(int offset, const QList<Item>& items)
{
    for (const Item& i : items)
        if (i.characterRangeStart <= offset && offset <= i.characterRangeStart + i.text.size())
            return i;
    return std::nullopt;
}

int TableCellOverflowHit::nearestBoundary(const QString& text, double x, const TextMeasure& measure)
{
    int best = 0;
    double bestDistance = std::fabs(measure(QStringView()) - x);
    for (int p = 1; p <= text.size(); ++p) {
        // A surrogate pair is one character: never land between its halves.
        if (p < text.size() && text[p].isLowSurrogate())
            continue;
        const double d = std::fabs(measure(QStringView(text).left(p)) - x);
        if (d < bestDistance) {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<QRectF> TableCellOverflowHit::caretRect(
    const QList<Item>& items, int caretLocation, const QRectF& platformRect, QPointF containerOrigin)
{
    const auto hit = item(caretLocation, items);
    if (!hit)
        return std::nullopt;
    const int cut = std::clamp(caretLocation - hit->characterRangeStart, 0, int(hit->text.size()));
    const double w = MarkdownEditorStyle::tableCellWidthMeasurer(hit->isHeaderRow)(QStringView(hit->text).left(cut));
    return QRectF(containerOrigin.x() + hit->rect.left() + w, containerOrigin.y() + hit->rect.top(),
        platformRect.width() > 1 ? platformRect.width() : 1, hit->rect.height());
}

} // namespace tollvane
