#include "editor/markdown/ProvenanceGutter.h"

#include "editor/text/LayoutManager.h"
#include "markdown/NoteBlockParser.h"

#include <algorithm>

namespace tollvane {

std::vector<ProvenanceGutter::Block> ProvenanceGutter::parseBlocks(const QString& text)
{
    std::vector<Block> blocks;
    for (const auto& parsed : NoteBlockParser::parseWithLineRanges(text))
        blocks.push_back({NoteBlockParser::visibleText(parsed.block).value_or(QString()), parsed.lineRange.lowerBound,
            parsed.lineRange.count()});
    return blocks;
}

std::optional<std::vector<ProvenanceGutterBar>> ProvenanceGutter::updateBars(const ProvenanceIndex& index,
    ProvenanceGutterCache& cache, const QString& text, const std::vector<TextRange>& lineRanges,
    bool textUnchangedFromCache, bool compactLayout, const Parse& parse)
{
    if (index.rows.isEmpty())
        return std::nullopt;
    if (compactLayout)
        return std::vector<ProvenanceGutterBar>(); // the gutter exists only in the page layout
    if (textUnchangedFromCache && !cache.texts.isEmpty())
        return std::nullopt;

    const std::vector<Block> blocks = parse(text);
    QList<QString> texts;
    QList<ProvenanceGutterPlan::Decision> decisions;
    for (int i = 0; i < int(blocks.size()); ++i) {
        const QString& blockText = blocks[size_t(i)].visibleText;
        texts << blockText;
        // A block whose text is as it was keeps its decision: hashing is the costly part.
        if (i < cache.texts.size() && i < cache.decisions.size() && cache.texts[i] == blockText) {
            decisions << cache.decisions[i];
            continue;
        }
        ProvenanceGutterPlan::Decision decision = ProvenanceGutterPlan::Decision::none();
        const auto row = index.rows.constFind(index.blockIndexOffset + i);
        if (row != index.rows.constEnd() && row->origin.kind == BlockOrigin::Case::ai
            && row->contentHash == NoteProvenance::contentHash(blockText))
            decision = ProvenanceGutterPlan::Decision::barWith(
                barOpacity, ProvenanceGutterPlan::tooltip(row->origin.spanLower, row->origin.spanUpper));
        decisions << decision;
    }
    cache.texts = texts;
    cache.decisions = decisions;

    std::vector<ProvenanceGutterBar> bars;
    for (int i = 0; i < int(blocks.size()); ++i) {
        if (!decisions[i].bar)
            continue;
        const Block& block = blocks[size_t(i)];
        for (int k = block.firstLine; k < block.firstLine + block.lineCount; ++k)
            if (k >= 0 && k < int(lineRanges.size()))
                bars.push_back({lineRanges[size_t(k)], decisions[i].tooltip});
    }
    return bars;
}

std::vector<QRectF> ProvenanceGutter::barRects(
    LayoutManager& layout, const std::vector<ProvenanceGutterBar>& bars, TextRange glyphsToShow, const QPointF& origin)
{
    std::vector<QRectF> rects;
    const double x = origin.x() + layout.textContainer().lineFragmentPadding() - barOffset;
    if (bars.empty() || x < 0)
        return rects;
    for (const ProvenanceGutterBar& bar : bars) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(bar.lineRange);
        const int overlap
            = std::min(glyphs.end(), glyphsToShow.end()) - std::max(glyphs.location, glyphsToShow.location);
        if (overlap <= 0 || glyphs.location >= layout.numberOfGlyphs())
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(glyphs.location);
        rects.emplace_back(x, origin.y() + used.top(), barWidth, used.height());
    }
    return rects;
}

QRectF ProvenanceGutter::tooltipStrip(double leadingMargin, double lineFragmentPadding, double viewHeight)
{
    const double leading = leadingMargin + lineFragmentPadding;
    const double width = std::clamp(leading, 0.0, tooltipStripMaxWidth);
    if (width <= 0)
        return {};
    return {leading - width, 0, width, std::max(1.0, viewHeight)};
}

std::optional<QString> ProvenanceGutter::tooltipAt(
    LayoutManager& layout, const std::vector<ProvenanceGutterBar>& bars, double containerY)
{
    for (const ProvenanceGutterBar& bar : bars) {
        if (bar.lineRange.location >= layout.numberOfGlyphs())
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(bar.lineRange.location);
        if (containerY >= used.top() && containerY < used.bottom())
            return bar.tooltip;
    }
    return std::nullopt;
}

} // namespace tollvane
