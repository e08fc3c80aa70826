#pragma once
#include "editor/blocks/Checkboxes.h"
#include "foundation/TextRange.h"

#include <QMap>
#include <QRectF>
#include <QSet>
#include <optional>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {
class StyleRunLines;
}
class MarkdownGlyphLayoutManager;
class TextView;

// The rects in which a click hits a widget or the pointer changes shape, in view coordinates (container
// coordinates plus `origin`, the text container's origin), and the embed bookkeeping around the widget pass.
struct HitRects {
    static std::vector<QRectF> checkboxHitRects(
        MarkdownGlyphLayoutManager& layout, const QPointF& origin, const std::vector<CheckboxHit::Marker>& markers);
    static std::vector<QRectF> inTextCursorRects(
        MarkdownGlyphLayoutManager& layout, const QPointF& origin, const std::vector<TextRange>& ranges);
    static std::vector<QRectF> calloutIconHitRects(MarkdownGlyphLayoutManager& layout, const QPointF& origin);
    // Ranges of resolved wikilinks and of link labels (unresolved wikilinks get no pointer rect).
    static std::vector<TextRange> resolvedWikilinkRanges(const MarkdownEditorStyle::StyleRunLines& runs);
    static std::vector<TextRange> linkLabelRanges(const MarkdownEditorStyle::StyleRunLines& runs);

    // Lines whose embed height the layout manager's records and the fresh heights disagree on.
    static QSet<int> embedHeightDivergence(const MarkdownGlyphLayoutManager& layout,
        const QMap<int, double>& freshEmbedHeights, const std::vector<TextRange>& lineRanges);
    // Relayout and redraw from the first diverging embed line to the end; nothing for no or a bad line.
    static void invalidateDisplayForEmbedShift(
        TextView& view, const QSet<int>& embedSyncLines, const std::vector<TextRange>& lineRanges);
    // Lines inside "```" fences, fences left out; an unclosed fence runs to the end.
    static QSet<int> fenceInteriorLineIndices(const std::vector<QStringView>& lines, QStringView text);
};

} // namespace tollvane
