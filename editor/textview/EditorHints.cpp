#include "editor/textview/DropAwareTextView.h"

#include "editor/text/LayoutManager.h"
#include "editor/text/ParagraphStyle.h"
#include "editor/text/TextAttributes.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "markdown/EmptyBlockPlaceholder.h"

#include <QPainter>

namespace tollvane {

namespace {

// Whether the line starting at an offset lies in a backtick fence (its own fence lines included); reads the text
// only up to that line.
bool isInCodeFence(QStringView text, int lineStart)
{
    bool inside = false;
    for (qsizetype start = 0; start <= lineStart;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const bool fence = text.sliced(start, end - start).trimmed().startsWith(u"```");
        if (start == lineStart)
            return inside || fence;
        if (fence)
            inside = !inside;
        start = end + 1;
    }
    return false;
}

QFont hintFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(16);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    return f;
}

} // namespace

QRectF DropAwareTextView::placeholderLineBand(int lineStart) const
{
    LayoutManager& layout = layoutManager();
    const QPointF origin = textContainerOrigin();
    const int glyphCount = layout.numberOfGlyphs();
    const int g = lineStart < textStorage().length()
        ? layout.glyphRangeForCharacterRange(TextRange(lineStart, 1)).location
        : glyphCount;
    const bool has = glyphCount > 0 && g < glyphCount;
    const QRectF fragment = has ? layout.lineFragmentRectForGlyphAtIndex(g) : layout.extraLineFragmentRect();
    const QRectF used = has ? layout.lineFragmentUsedRectForGlyphAtIndex(g) : layout.extraLineFragmentUsedRect();
    return {origin.x() + fragment.left(), origin.y() + used.top(), fragment.width(), used.height()};
}

double DropAwareTextView::placeholderFirstLineHeadIndent(int lineStart) const
{
    const TextAttributes attributes
        = lineStart < textStorage().length() ? textStorage().attributes(lineStart) : typingAttributes();
    const ParagraphStyle* style = attributes.paragraphStyleIfPresent();
    return style ? style->firstLineHeadIndent : 0;
}

std::vector<DropAwareTextView::EmptyBlockHint> DropAwareTextView::emptyBlockHints()
{
    std::vector<EmptyBlockHint> out;
    const QString text = string();
    if (emptyBlockHintText.isEmpty() || blockSelectionActive || !hasFocus() || hasMarkedText() || !isEditable()
        || text.isEmpty())
        return out;
    const double padding = textContainer().lineFragmentPadding();
    const auto paragraphHint = [&](int start, const QString& hint) {
        const QRectF band = placeholderLineBand(start);
        return EmptyBlockHint {band, band.left() + padding + placeholderFirstLineHeadIndent(start), hint};
    };
    if (showsHintInEveryEmptyBlock) {
        for (const int start : EmptyBlockPlaceholder::everyEmptyParagraphLineStart(text))
            if (!isInCodeFence(text, start))
                out.push_back(paragraphHint(start, emptyBlockHintText));
        return out;
    }
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() || sel.location < 0 || sel.location > text.size())
        return out;
    const int start = sel.location == 0 ? 0 : int(text.lastIndexOf(u'\n', sel.location - 1)) + 1;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    const auto kind = EmptyBlockPlaceholder::caretLineKind(QStringView(text).sliced(start, end - start));
    if (!kind || isInCodeFence(text, start))
        return out;
    if (textMayHoldToggles()) {
        const auto ghosts = toggleGhosts();
        if (std::any_of(ghosts.begin(), ghosts.end(), [&](const ToggleGhost& g) { return g.lineStart == start; }))
            return out;
    }
    EmptyBlockHint hint = paragraphHint(start, EmptyBlockPlaceholder::hint(*kind, emptyBlockHintText));
    // After the marker of an empty list item, to-do or quote: right of the line's text.
    LayoutManager& layout = layoutManager();
    if (*kind != EmptyBlockPlaceholder::Kind::paragraph && layout.numberOfGlyphs() > 0) {
        const int g = std::min(
            layout.glyphRangeForCharacterRange(TextRange(sel.location, 0)).location, layout.numberOfGlyphs() - 1);
        hint.x = textContainerOrigin().x() + layout.lineFragmentUsedRectForGlyphAtIndex(g).right();
    }
    out.push_back(hint);
    return out;
}

void DropAwareTextView::drawEmptyBlockHints(QPainter& painter, const QRectF& dirtyRect)
{
    const auto hints = emptyBlockHints();
    if (hints.empty())
        return;
    const QFont font = hintFont(this->font());
    const double ascent = QFontMetricsF(font).ascent();
    painter.save();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    for (const EmptyBlockHint& hint : hints)
        if (hint.band.intersects(dirtyRect.adjusted(-2000, 0, 2000, 0)))
            painter.drawText(QPointF(hint.x, hint.band.top() + ascent), hint.text);
    painter.restore();
}

} // namespace tollvane
