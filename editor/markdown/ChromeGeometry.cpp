#include "editor/markdown/ChromeGeometry.h"

#include "editor/markdown/LinePaint.h"
#include "editor/text/LayoutManager.h"
#include "markdown/ListMarkers.h"

#include <algorithm>

namespace tollvane {

namespace {

// The paragraph's frame without copying its lines (a long paragraph's lines are many).
QRectF paragraphFrame(LayoutManager& layout, int paragraph)
{
    return QRectF(0, layout.paragraphTop(paragraph), layout.textContainer().width(), layout.paragraphHeight(paragraph));
}

// The marker's glyphs, or for markers that collapsed to no width the line start.
QRectF markerRect(LayoutManager& layout, int paragraph, TextRange relative)
{
    const TextRange content = layout.textStorage()->paragraphContentRange(paragraph);
    const TextRange marker(content.location + relative.location, relative.length);
    QRectF rect = layout.boundingRectForGlyphRange(marker);
    if (rect.width() <= 0)
        rect = layout.lineFragmentUsedRectForGlyphAtIndex(marker.location);
    return rect;
}

QRectF centred(const QRectF& around, double side)
{
    const QPointF c = around.center();
    return {c.x() - side / 2, c.y() - side / 2, side, side};
}

} // namespace

std::vector<ChromeShape> ChromeGeometry::shapes(
    LayoutManager& layout, const LinePaintRecords& records, int first, int last)
{
    std::vector<ChromeShape> out;
    if (!layout.textStorage())
        return out;
    last = std::min(last, std::min(records.lineCount(), layout.textStorage()->paragraphCount()));
    first = std::max(0, first);
    const double width = layout.textContainer().size().width();
    // Widen to whole code blocks.
    while (first > 0 && first < last && records.line(first).codePlate && records.line(first - 1).codePlate)
        --first;
    while (last > first && last < records.lineCount() && records.line(last - 1).codePlate
        && records.line(last).codePlate && last < layout.textStorage()->paragraphCount())
        ++last;

    if (first >= last)
        return out;
    // Lay the range out first, so no frame read below moves when a later one is laid out. Chrome reads a
    // paragraph's frame and first line only, so a long paragraph is laid out as far as that.
    const TextStorage& storage = *layout.textStorage();
    for (int p = first; p < last; ++p)
        layout.ensureLayoutForCharacterRange(TextRange(storage.paragraphFullRange(p).location, 0));
    for (int p = first; p < last; ++p) {
        const LinePaint& paint = records.line(p);
        if (paint.isEmpty())
            continue;
        if (paint.codePlate && (p == first || !records.line(p - 1).codePlate)) {
            int end = p;
            while (end + 1 < last && records.line(end + 1).codePlate)
                ++end;
            const QRectF top = paragraphFrame(layout, p);
            const QRectF bottom = paragraphFrame(layout, end);
            out.push_back({ChromeShape::Kind::codePlate,
                QRectF(QPointF(0, top.top()), QPointF(width, bottom.bottom()))
                    .adjusted(0, -codePlatePadding / 2, 0, codePlatePadding / 2),
                {}, 0});
        }
        const QRectF frame = paragraphFrame(layout, p);
        // Bars and rules follow the line's used rect, not the paragraph's spacing around it.
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(storage.paragraphContentRange(p).location);
        if (paint.quoteBar)
            out.push_back({ChromeShape::Kind::quoteBar,
                QRectF(quoteBarInset, used.top(), quoteBarWidth, used.height()), {}, 0});
        if (paint.dividerRule)
            out.push_back({ChromeShape::Kind::dividerRule, QRectF(0, used.center().y(), width, 1), {}, 0});
        switch (paint.marker) {
        case LinePaint::Marker::none:
            break;
        case LinePaint::Marker::bullet: {
            // Disc, circle or square by the item's nesting depth.
            const auto lineAt = [&storage](int i) {
                const TextRange content = storage.paragraphContentRange(i);
                return QStringView(storage.string()).sliced(content.location, content.length);
            };
            const auto shape
                = MarkdownEditorStyle::bulletGlyphShape(MarkdownEditorStyle::listLineDepth(lineAt, p));
            out.push_back({ChromeShape::Kind::bullet, centred(markerRect(layout, p, paint.markerRange), bulletDiameter),
                {}, int(shape)});
            break;
        }
        case LinePaint::Marker::ordered:
            out.push_back(
                {ChromeShape::Kind::orderedMarker, markerRect(layout, p, paint.markerRange), paint.orderedText, 0});
            break;
        case LinePaint::Marker::checkbox:
        case LinePaint::Marker::checkedBox: {
            const auto kind = paint.marker == LinePaint::Marker::checkbox ? ChromeShape::Kind::checkbox
                                                                          : ChromeShape::Kind::checkedBox;
            out.push_back({kind, centred(markerRect(layout, p, paint.markerRange), checkboxSide), {}, 0});
            break;
        }
        }
        if (paint.headingPlaceholderLevel > 0) {
            const QRectF marker
                = layout.lineFragmentUsedRectForGlyphAtIndex(layout.textStorage()->paragraphContentRange(p).location);
            out.push_back({ChromeShape::Kind::headingGhost,
                QRectF(marker.right(), frame.top(), width - marker.right(), frame.height()),
                QStringLiteral("Heading %1").arg(paint.headingPlaceholderLevel), paint.headingPlaceholderLevel});
        }
    }
    return out;
}

} // namespace tollvane
