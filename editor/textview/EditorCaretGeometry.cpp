#include "editor/textview/DropAwareTextView.h"

#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/markdown/TablePaint.h"
#include "editor/tables/TableCellOverflowHit.h"
#include "markdown/TableLayout.h"

namespace tollvane {

namespace {

// The wrapped continuation lines of table cells, in container coordinates.
QList<TableCellOverflowHit::Item> overflowItems(LayoutManager& layout)
{
    QList<TableCellOverflowHit::Item> items;
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&layout);
    if (!glyphs || glyphs->tableCellOverflows().empty())
        return items;
    for (const auto& [rect, paint] : TablePaint::overflowHitItems(*glyphs, glyphs->tableCellOverflows()))
        items.push_back({rect, paint.text, paint.isHeaderRow, paint.characterRange.location});
    return items;
}

} // namespace

std::optional<QRectF> DropAwareTextView::overflowCellCaretRect(const QRectF& platformRect, int caretIndex) const
{
    const auto items = overflowItems(layoutManager());
    if (items.isEmpty())
        return std::nullopt;
    return TableCellOverflowHit::caretRect(items, caretIndex, platformRect, textContainerOrigin());
}

std::optional<int> DropAwareTextView::overflowCellCharacterIndex(QPointF viewPoint) const
{
    const QPointF p = containerPoint(viewPoint);
    for (const auto& item : overflowItems(layoutManager()))
        if (item.rect.contains(p))
            return item.characterRangeStart
                + TableCellOverflowHit::nearestBoundary(
                    item.text, p.x() - item.rect.left(), MarkdownEditorStyle::tableCellWidthMeasurer(item.isHeaderRow));
    return std::nullopt;
}

} // namespace tollvane
