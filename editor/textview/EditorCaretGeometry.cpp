#include "editor/textview/DropAwareTextView.h"

#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/markdown/TablePaint.h"
#include "editor/tables/TableCellOverflowHit.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/ParagraphStyle.h"
#include "editor/text/TextAttributes.h"
#include "editor/text/TextStorage.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRun.h"
#include "markdown/TableLayout.h"
#include "markdown/ToggleBlock.h"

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

bool DropAwareTextView::isOnInteriorToggleBodyEmptyLine(const QString& text, int caretIndex)
{
    if (text.isEmpty())
        return false;
    // Asked at every paint of the caret: the caret's own line first, the whole note only for an empty line.
    const int i = std::clamp(caretIndex, 0, int(text.size()));
    const int start = i == 0 ? 0 : int(text.lastIndexOf(u'\n', i - 1)) + 1;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    if (!QStringView(text).sliced(start, end - start).trimmed().isEmpty())
        return false;
    if (!MarkdownText::containsMarkerIgnoringCase(text, QLatin1StringView("<details")))
        return false;
    const int line = int(QStringView(text).first(start).count(u'\n'));
    const auto toggles = ToggleBlock::editorToggles(MarkdownText::splitLines(text));
    return std::any_of(toggles.begin(), toggles.end(), [&](const ToggleBlock::EditorToggle& t) {
        return t.closeLine && t.bodyLines.contains(line);
    });
}

std::optional<double> DropAwareTextView::ownLineHeight(int caretIndex) const
{
    const QString text = string();
    if (text.isEmpty())
        return std::nullopt;
    const int i = std::clamp(caretIndex, 0, int(text.size()));
    const int start = i == 0 ? 0 : int(text.lastIndexOf(u'\n', i - 1)) + 1;
    qsizetype end = text.indexOf(u'\n', i);
    if (end < 0)
        end = text.size();
    if (end == start)
        return std::nullopt;
    LayoutManager& layout = layoutManager();
    const int glyphCount = layout.numberOfGlyphs();
    // The line's own text, not its last character (which may be a taller embed or break).
    const TextRange g = end - start > 1 ? layout.glyphRangeForCharacterRange(TextRange(start, int(end - start) - 1))
                                        : TextRange(glyphCount, 0);
    for (int k = g.location; k < g.end() && k < glyphCount; ++k) {
        if (layout.isNullGlyph(k))
            continue;
        const TextAttributes attributes = textStorage().attributes(layout.characterRangeForGlyphRange(TextRange(k, 1)).location);
        const QFont* font = attributes.fontIfPresent();
        if (!font)
            continue;
        const ParagraphStyle* style = attributes.paragraphStyleIfPresent();
        const double spacing = style ? std::max<double>(0, style->lineSpacing) : 0;
        const double used = layout.lineFragmentUsedRectForGlyphAtIndex(k).height();
        const double d = LayoutManager::defaultLineHeight(*font);
        const double v = std::max(d, used - spacing);
        return used > 0 && d > 0 && v < used ? v : used;
    }
    const bool code = QStringView(text).sliced(start, end - start).trimmed().startsWith(u"```");
    return EditorFonts::defaultLineHeight(MarkdownEditorStyle::font(code ? MarkdownEditorStyle::Role::codeBlock : MarkdownEditorStyle::Role::body));
}

} // namespace tollvane
