#include "editor/markdown/MarkdownGlyphLayoutManager.h"

#include "editor/markdown/ChromeGeometry.h"
#include "editor/markdown/ChromePainter.h"
#include "markdown/EditorColors.h"

#include <QPainter>

namespace tollvane {

void MarkdownGlyphLayoutManager::paintChrome(
    QPainter& painter, TextRange glyphs, const QPointF& origin, bool background)
{
    if (!textStorage() || m_records.lineCount() == 0)
        return;
    const int first = textStorage()->paragraphIndex(glyphs.location);
    const int last = textStorage()->paragraphIndex(glyphs.end()) + 1;
    ChromePainter::paint(
        painter, ChromeGeometry::shapes(*this, m_records, first, last), origin, m_scheme, background, defaultFont());
}

void MarkdownGlyphLayoutManager::drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    // Plates go under the stock backgrounds, so the selection stays visible over a code block.
    paintChrome(painter, glyphs, origin, true);
    if (!m_provenanceBars.empty()) {
        QColor accent = EditorColorResolver::resolve(EditorColor::named(EditorColor::Kind::controlAccent), m_scheme);
        accent.setAlphaF(ProvenanceGutter::barOpacity);
        for (const QRectF& bar : ProvenanceGutter::barRects(*this, m_provenanceBars, glyphs, origin))
            painter.fillRect(bar, accent);
    }
    LayoutManager::drawBackgroundForGlyphRange(painter, glyphs, origin);
}

void MarkdownGlyphLayoutManager::drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    LayoutManager::drawGlyphsForGlyphRange(painter, glyphs, origin);
    paintChrome(painter, glyphs, origin, false);
}

} // namespace tollvane
