#include "editor/inline/InlineToolbar.h"

#include <algorithm>

namespace tollvane {

const QList<BlockConvert::BlockType>& InlineToolbarContent::targetOrder()
{
    using T = BlockConvert::BlockType::Case;
    static const QList<BlockConvert::BlockType> order {{T::text}, {T::heading1}, {T::heading2}, {T::heading3}, {T::todo},
        {T::bulleted}, {T::numbered}, {T::quote}, {T::toggle}, {T::code}, {T::callout}, {T::toggleHeading, 1},
        {T::toggleHeading, 2}, {T::toggleHeading, 3}};
    return order;
}

std::optional<InlineToolbarContent::Availability> InlineToolbarContent::decide(
    const QString& text, LineRange selected, const InlineToolbarBlocks& blocks)
{
    if (selected.isEmpty() || !blocks.outline)
        return std::nullopt;
    QList<BlockSpan> touched;
    for (const BlockSpan& b : blocks.outline(text))
        if (!b.lineRange.isEmpty() && b.lineRange.lowerBound < selected.upperBound
            && selected.lowerBound < b.lineRange.upperBound)
            touched << b;
    if (touched.isEmpty()
        || std::all_of(touched.begin(), touched.end(), [](const BlockSpan& b) { return b.kind == BlockKind::blank; }))
        return std::nullopt;
    Availability a;
    a.formatsAvailable = std::none_of(touched.begin(), touched.end(), [](const BlockSpan& b) {
        return b.kind == BlockKind::code || b.kind == BlockKind::table || b.kind == BlockKind::image
            || b.kind == BlockKind::divider;
    });
    std::optional<QList<BlockConvert::BlockType>> offered;
    for (const BlockSpan& b : touched) {
        const auto own = blocks.targets ? blocks.targets(text, b.lineRange) : std::nullopt;
        const QList<BlockConvert::BlockType> mine = own.value_or(QList<BlockConvert::BlockType> {});
        if (!offered) {
            offered = mine;
        } else {
            QList<BlockConvert::BlockType> kept;
            for (const auto& t : *offered)
                if (mine.contains(t))
                    kept << t;
            offered = kept;
        }
    }
    for (const auto& t : targetOrder())
        if (offered && offered->contains(t))
            a.turnIntoTargets << t;
    if (!a.formatsAvailable && a.turnIntoTargets.isEmpty())
        return std::nullopt;
    return a;
}

const QList<InlineToolbarButtons::Item>& InlineToolbarButtons::order()
{
    using K = Item::Kind;
    using M = InlineFormat::MarkerType;
    static const QList<Item> items {{K::turnInto}, {K::format, M::bold}, {K::format, M::italic},
        {K::format, M::strikethrough}, {K::format, M::code}, {K::link}, {K::format, M::highlight}};
    return items;
}

QPointF InlineToolbarPlacement::decide(const QRectF& sel, QSizeF panel, const QRectF& visible)
{
    // Screen rectangles here have y growing upwards: "top" of a rectangle is its largest y.
    const double w = panel.width();
    const double h = panel.height();
    const double selMinY = sel.y();
    const double selMaxY = sel.y() + sel.height();
    const double visMinY = visible.y();
    const double visMaxY = visible.y() + visible.height();
    double y = h + 8 <= visMaxY - selMaxY ? selMaxY + 8 : selMinY - h - 8;
    double x = sel.center().x() - w / 2;
    x = std::min(std::max(visible.left(), visible.right() - w), std::max(visible.left(), x));
    y = std::min(std::max(visMinY, visMaxY - h), std::max(visMinY, y));
    return {x, y};
}

} // namespace tollvane
