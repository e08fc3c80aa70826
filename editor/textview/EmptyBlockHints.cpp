#include "editor/textview/EmptyBlockHints.h"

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

QRectF EmptyBlockHints::lineBand(int lineStart) const
{
    LayoutManager& layout = m_view.layoutManager();
    const QPointF origin = m_view.textContainerOrigin();
    const int glyphCount = layout.numberOfGlyphs();
    const int g = lineStart < m_view.textStorage().length()
        ? layout.glyphRangeForCharacterRange(TextRange(lineStart, 1)).location
        : glyphCount;
    const bool has = glyphCount > 0 && g < glyphCount;
    const QRectF fragment = has ? layout.lineFragmentRectForGlyphAtIndex(g) : layout.extraLineFragmentRect();
    const QRectF used = has ? layout.lineFragmentUsedRectForGlyphAtIndex(g) : layout.extraLineFragmentUsedRect();
    return {origin.x() + fragment.left(), origin.y() + used.top(), fragment.width(), used.height()};
}

double EmptyBlockHints::firstLineHeadIndent(int lineStart) const
{
    const TextStorage& storage = m_view.textStorage();
    const TextAttributes attributes
        = lineStart < storage.length() ? storage.attributes(lineStart) : m_view.typingAttributes();
    const ParagraphStyle* style = attributes.paragraphStyleIfPresent();
    return style ? style->firstLineHeadIndent : 0;
}

std::vector<EmptyBlockHints::Hint> EmptyBlockHints::hints() const
{
    std::vector<Hint> out;
    const QString text = m_view.string();
    const QString& hintText = m_view.state().emptyBlockHintText;
    if (hintText.isEmpty() || m_view.state().blockSelectionActive || !m_view.hasFocus() || m_view.hasMarkedText()
        || !m_view.isEditable() || text.isEmpty())
        return out;
    const double padding = m_view.textContainer().lineFragmentPadding();
    const auto paragraphHint = [&](int start, const QString& hint) {
        const QRectF band = lineBand(start);
        return Hint {band, band.left() + padding + firstLineHeadIndent(start), hint};
    };
    if (m_view.state().showsHintInEveryEmptyBlock) {
        for (const int start : EmptyBlockPlaceholder::everyEmptyParagraphLineStart(text))
            if (!isInCodeFence(text, start))
                out.push_back(paragraphHint(start, hintText));
        return out;
    }
    const TextRange sel = m_view.selectedRange();
    if (!sel.isEmpty() || sel.location < 0 || sel.location > text.size())
        return out;
    const int start = sel.location == 0 ? 0 : int(text.lastIndexOf(u'\n', sel.location - 1)) + 1;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    const auto kind = EmptyBlockPlaceholder::caretLineKind(QStringView(text).sliced(start, end - start));
    if (!kind || isInCodeFence(text, start))
        return out;
    if (m_view.textMayHoldToggles()) {
        const auto ghosts = m_view.toggleGhosts();
        if (std::any_of(ghosts.begin(), ghosts.end(),
                [&](const DropAwareTextView::ToggleGhost& g) { return g.lineStart == start; }))
            return out;
    }
    Hint hint = paragraphHint(start, EmptyBlockPlaceholder::hint(*kind, hintText));
    // After the marker of an empty list item, to-do or quote: right of the line's text.
    LayoutManager& layout = m_view.layoutManager();
    if (*kind != EmptyBlockPlaceholder::Kind::paragraph && layout.numberOfGlyphs() > 0) {
        const int g = std::min(
            layout.glyphRangeForCharacterRange(TextRange(sel.location, 0)).location, layout.numberOfGlyphs() - 1);
        hint.x = m_view.textContainerOrigin().x() + layout.lineFragmentUsedRectForGlyphAtIndex(g).right();
    }
    out.push_back(hint);
    return out;
}

void EmptyBlockHints::draw(QPainter& painter, const QRectF& dirtyRect) const
{
    const auto shown = hints();
    if (shown.empty())
        return;
    const QFont font = hintFont(m_view.font());
    const double ascent = QFontMetricsF(font).ascent();
    painter.save();
    painter.setFont(font);
    painter.setPen(m_view.palette().color(QPalette::PlaceholderText));
    for (const Hint& hint : shown)
        if (hint.band.intersects(dirtyRect.adjusted(-2000, 0, 2000, 0)))
            painter.drawText(QPointF(hint.x, hint.band.top() + ascent), hint.text);
    painter.restore();
}

} // namespace tollvane
