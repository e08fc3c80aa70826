#include "editor/markdown/HitRects.h"

#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/TextView.h"
#include "markdown/EditorFonts.h"
#include "markdown/StyleRunLines.h"

namespace tollvane {

namespace {

using MarkdownEditorStyle::Role;

std::vector<TextRange> rangesOfRole(const MarkdownEditorStyle::StyleRunLines& runs, Role role)
{
    std::vector<TextRange> out;
    for (int i = 0; i < runs.lineCount(); ++i)
        for (const auto& run : runs.line(i))
            if (run.role == role)
                out.push_back(run.range);
    return out;
}

} // namespace

std::vector<QRectF> HitRects::checkboxHitRects(
    MarkdownGlyphLayoutManager& layout, const QPointF& origin, const std::vector<CheckboxHit::Marker>& markers)
{
    std::vector<QRectF> out;
    const FontSpec font = FontSpec::system(16);
    const double side = EditorFonts::ascender(font) - EditorFonts::descender(font);
    if (side <= 0)
        return out;
    for (const auto& marker : markers) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(TextRange(marker.location, marker.length));
        if (glyphs.length == 0)
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(glyphs.location);
        const double centre = layout.capHeightBandCenterY(glyphs.location).value_or(used.center().y());
        out.push_back(QRectF(origin.x() + used.left(), origin.y() + centre - side / 2, side, side).adjusted(-2, -2, 2, 2));
    }
    return out;
}

std::vector<QRectF> HitRects::inTextCursorRects(
    MarkdownGlyphLayoutManager& layout, const QPointF& origin, const std::vector<TextRange>& ranges)
{
    std::vector<QRectF> out;
    for (const TextRange& range : ranges) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(range);
        if (glyphs.length == 0)
            continue;
        const QRectF r = layout.boundingRectForGlyphRange(glyphs);
        if (r.width() > 0 && r.height() > 0)
            out.push_back(r.translated(origin));
    }
    return out;
}

std::vector<QRectF> HitRects::calloutIconHitRects(MarkdownGlyphLayoutManager& layout, const QPointF& origin)
{
    std::vector<QRectF> out;
    for (const auto& callout : layout.calloutBlocks()) {
        const TextRange glyphs = layout.glyphRangeForCharacterRange(callout.headLineRange);
        const QRectF line = layout.calloutLineFragmentRect(layout.characterRangeForGlyphRange(glyphs));
        out.push_back(QRectF(origin.x() + 14, origin.y() + line.center().y() - 7.5, 15, 15));
    }
    return out;
}

std::vector<TextRange> HitRects::resolvedWikilinkRanges(const MarkdownEditorStyle::StyleRunLines& runs)
{
    return rangesOfRole(runs, Role::wikilinkResolved);
}

std::vector<TextRange> HitRects::linkLabelRanges(const MarkdownEditorStyle::StyleRunLines& runs)
{
    return rangesOfRole(runs, Role::link);
}

QSet<int> HitRects::embedHeightDivergence(const MarkdownGlyphLayoutManager& layout,
    const QMap<int, double>& fresh, const std::vector<TextRange>& lineRanges)
{
    QMap<int, double> current;
    for (const auto& embed : layout.imageEmbeds())
        for (int i = 0; i < int(lineRanges.size()); ++i)
            if (lineRanges[size_t(i)] == embed.lineRange) {
                current.insert(i, embed.displayHeight);
                break;
            }
    QSet<int> out;
    QSet<int> candidates;
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it)
        candidates.insert(it.key());
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        candidates.insert(it.key());
    for (int line : candidates)
        if (fresh.contains(line) != current.contains(line) || fresh.value(line) != current.value(line))
            out.insert(line);
    return out;
}

void HitRects::invalidateDisplayForEmbedShift(
    TextView& view, const QSet<int>& lines, const std::vector<TextRange>& lineRanges)
{
    if (lines.isEmpty())
        return;
    const int first = *std::min_element(lines.begin(), lines.end());
    if (first < 0 || first >= int(lineRanges.size()))
        return;
    LayoutManager& layout = view.layoutManager();
    const int length = view.textStorage().length();
    const int start = lineRanges[size_t(first)].location;
    const TextRange affected = TextRange::fromBounds(std::min(start, length), length);
    layout.invalidateGlyphsForCharacterRange(affected);
    layout.invalidateLayoutForCharacterRange(affected);
    layout.ensureLayoutForTextContainer();
    const double top = start < layout.numberOfGlyphs() ? layout.lineFragmentUsedRectForGlyphAtIndex(start).top()
                                                       : layout.extraLineFragmentUsedRect().top();
    const QPointF origin = view.textContainerOrigin();
    const double width = std::max(double(view.viewport()->width()), layout.textContainer().width());
    const double bottom = std::max(origin.y() + layout.usedRectForTextContainer().bottom(), double(view.viewport()->height()));
    view.setNeedsDisplay(QRectF(0, top + origin.y(), width, std::max(0.0, bottom - (top + origin.y()))));
}

QSet<int> HitRects::fenceInteriorLineIndices(const std::vector<QStringView>& lines, QStringView text)
{
    QSet<int> interior;
    if (!text.contains(u"```"))
        return interior;
    bool inside = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        if (lines[size_t(i)].trimmed().startsWith(u"```"))
            inside = !inside;
        else if (inside)
            interior.insert(i);
    }
    return interior;
}

} // namespace tollvane
