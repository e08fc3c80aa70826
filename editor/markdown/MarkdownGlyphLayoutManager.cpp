#include "editor/markdown/MarkdownGlyphLayoutManager.h"

#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/ChromeGeometry.h"
#include "editor/markdown/ChromePainter.h"
#include "editor/text/TextView.h"
#include "markdown/EditorColors.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tollvane {

void MarkdownGlyphLayoutManager::paintChrome(
    QPainter& painter, TextRange glyphs, const QPointF& origin, bool background)
{
    if (!textStorage() || m_records.lineCount() == 0)
        return;
    const int first = textStorage()->paragraphIndex(glyphs.location);
    const int last = textStorage()->paragraphIndex(glyphs.end()) + 1;
    auto shapes = ChromeGeometry::shapes(*this, m_records, first, last);
    if (background && !m_calloutBlocks.empty()) {
        // Callouts get plates, not quote bars.
        std::vector<QRectF> plates;
        for (const auto& callout : m_calloutBlocks)
            plates.push_back(calloutPlateRect(callout, columnWidth()));
        std::erase_if(shapes, [&](const ChromeShape& shape) {
            return shape.kind == ChromeShape::Kind::quoteBar
                && std::any_of(plates.begin(), plates.end(), [&](const QRectF& p) {
                       return p.top() <= shape.rect.center().y() && shape.rect.center().y() <= p.bottom();
                   });
        });
    }
    ChromePainter::paint(painter, shapes, origin, m_scheme, background, defaultFont());
}

namespace {

bool onScreen(LayoutManager& layout, TextRange characters, TextRange drawn)
{
    const TextRange g = layout.glyphRangeForCharacterRange(characters);
    return g.length > 0 && drawn.length > 0 && g.location < drawn.end() && drawn.location < g.end();
}

} // namespace

double MarkdownGlyphLayoutManager::embedDisplayWidth(const QSizeF& size, double columnWidth)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0 || columnWidth <= 0)
        return 0;
    const double fit = std::min(columnWidth, w);
    return h * fit / w > 320 ? std::min(fit, w * 320 / h) : fit;
}

void MarkdownGlyphLayoutManager::shiftRecords(int oldEditEnd, int delta)
{
    auto move = [&](TextRange& r) {
        if (r.location >= oldEditEnd)
            r.location += delta;
    };
    for (auto& grid : m_tableGrids) {
        move(grid.blockRange);
        for (auto& row : grid.rowLineRanges)
            move(row);
    }
    for (auto& o : m_tableCellOverflows) {
        move(o.blockRange);
        move(o.rowLineRange);
        move(o.characterRange);
    }
    for (auto& e : m_imageEmbeds) {
        move(e.lineRange);
        move(e.bandLineRange);
    }
    for (auto& c : m_calloutBlocks) {
        move(c.blockRange);
        move(c.headLineRange);
    }
}

double MarkdownGlyphLayoutManager::columnWidth() const
{
    return std::max(0.0, textContainer().width() - 2 * textContainer().lineFragmentPadding());
}

void MarkdownGlyphLayoutManager::applyTrailingBlankRhythm(const std::optional<ParagraphStyle>& style)
{
    const bool hasText = textStorage() && textStorage()->length() > 0;
    const double lead = hasText && style ? style->paragraphSpacingBefore : 0;
    const double minimum = hasText && style ? style->minimumLineHeight : 0;
    if (lead == m_trailingBlankLead && minimum == m_trailingBlankMinimumHeight)
        return;
    m_trailingBlankLead = lead;
    m_trailingBlankMinimumHeight = minimum;
    if (hasText)
        invalidateLayoutForCharacterRange({textStorage()->length() - 1, 1});
}

void MarkdownGlyphLayoutManager::adjustExtraLineFragment(QRectF& fragmentRect, QRectF& usedRect)
{
    if (m_trailingBlankLead <= 0 && m_trailingBlankMinimumHeight <= 0)
        return;
    const double h = std::max(usedRect.height(), m_trailingBlankMinimumHeight);
    fragmentRect.setHeight(h + m_trailingBlankLead);
    usedRect = QRectF(usedRect.x(), fragmentRect.y() + m_trailingBlankLead, usedRect.width(), h);
}

TextRange MarkdownGlyphLayoutManager::glyphRangeForBoundingRect(const QRectF& rect)
{
    if (m_testLockedGlyphRange)
        return *m_testLockedGlyphRange;
    if (m_trailingEmbedReservation > 0)
        return LayoutManager::glyphRangeForBoundingRect(rect.adjusted(0, -m_trailingEmbedReservation, 0, 0));
    return LayoutManager::glyphRangeForBoundingRect(rect);
}

std::optional<double> MarkdownGlyphLayoutManager::capHeightBandCenterY(int glyphIndex)
{
    if (!textStorage() || textStorage()->length() == 0)
        return std::nullopt;
    const int index = std::min(glyphIndex, textStorage()->length() - 1);
    const QVariant font = textStorage()->attribute(TextAttributes::fontKey, index);
    if (!font.canConvert<QFont>())
        return std::nullopt;
    const QRectF fragment = lineFragmentRectForGlyphAtIndex(index);
    return fragment.top() + locationForGlyphAtIndex(index).y() - capHeight(font.value<QFont>()) / 2;
}

QRectF MarkdownGlyphLayoutManager::calloutLineFragmentRect(TextRange line)
{
    const int length = textStorage() ? textStorage()->length() : 0;
    if (line.end() < length)
        return lineFragmentUsedRectForGlyphAtIndex(line.end());
    if (line.length > 0 && line.end() - 1 < length)
        return lineFragmentUsedRectForGlyphAtIndex(line.end() - 1);
    return lineFragmentUsedRectForGlyphAtIndex(std::clamp(line.location, 0, std::max(0, numberOfGlyphs() - 1)));
}

QRectF MarkdownGlyphLayoutManager::calloutPlateRect(const CalloutPaint& callout, double width)
{
    const QStringView block = QStringView(textStorage()->string()).mid(callout.blockRange.location, callout.blockRange.length);
    const qsizetype firstBreak = block.indexOf(u'\n');
    const qsizetype lastBreak = block.lastIndexOf(u'\n');
    const TextRange firstLine
        = firstBreak < 0 ? callout.blockRange : TextRange(callout.blockRange.location, int(firstBreak));
    const TextRange lastLine = lastBreak < 0
        ? callout.blockRange
        : TextRange::fromBounds(callout.blockRange.location + int(lastBreak) + 1, callout.blockRange.end());
    const double top = calloutLineFragmentRect(firstLine).top() - 12;
    const double bottom = calloutLineFragmentRect(lastLine).bottom() + 12;
    return QRectF(0, top, width, std::max(0.0, bottom - top));
}

std::optional<TextRange> MarkdownGlyphLayoutManager::calloutIconHit(const QPointF& p)
{
    for (const auto& callout : m_calloutBlocks) {
        const double m = calloutLineFragmentRect(callout.headLineRange).center().y();
        if (QRectF(14, m - 7.5, 15, 15).adjusted(-4, -4, 4, 4).contains(p))
            return callout.headLineRange;
    }
    return std::nullopt;
}

std::optional<QRectF> MarkdownGlyphLayoutManager::imageEmbedReservationRect(const ImageEmbed& embed)
{
    if (!textStorage())
        return std::nullopt;
    const int after = embed.bandLineRange.end();
    if (after < 0 || after >= textStorage()->length() || after >= numberOfGlyphs())
        return std::nullopt;
    return lineFragmentUsedRectForGlyphAtIndex(after).translated(0, embed.bandStackOffset);
}

QRectF MarkdownGlyphLayoutManager::imageEmbedRect(const ImageEmbed& embed, double width)
{
    QRectF anchor;
    if (const auto rect = imageEmbedReservationRect(embed))
        anchor = *rect;
    else
        anchor = lineFragmentUsedRectForGlyphAtIndex(embed.bandLineRange.location).translated(0, embed.bandStackOffset);
    return QRectF(anchor.left() + std::max(0.0, (width - embed.displayWidth) / 2), anchor.bottom(), embed.displayWidth,
        embed.displayHeight);
}

void MarkdownGlyphLayoutManager::drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    const bool dark = m_scheme == ColorScheme::dark;
    const double width = columnWidth();
    for (const auto& callout : m_calloutBlocks) {
        if (!onScreen(*this, callout.blockRange, glyphs))
            continue;
        QColor fill = callout.type == CalloutBlock::CalloutType::note ? QColor(0xFF, 0xC3, 0x00) : calloutTint(callout.type);
        fill.setAlphaF(callout.type == CalloutBlock::CalloutType::note ? 0.12 : (dark ? 0.18 : 0.10));
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(calloutPlateRect(callout, width).translated(origin), 6, 6);
        painter.restore();
    }
    TablePaint::paintGrids(painter, *this, m_tableGrids, glyphs, origin, dark);
    // Plates go under the stock backgrounds, so the selection stays visible over a code block.
    paintChrome(painter, glyphs, origin, true);
    if (!m_provenanceBars.empty()) {
        QColor accent = EditorColorResolver::resolve(EditorColor::named(EditorColor::Kind::controlAccent), m_scheme);
        accent.setAlphaF(ProvenanceGutter::barOpacity);
        for (const QRectF& bar : ProvenanceGutter::barRects(*this, m_provenanceBars, glyphs, origin))
            painter.fillRect(bar, accent);
    }
    LayoutManager::drawBackgroundForGlyphRange(painter, glyphs, origin);
    if (textView() && !m_tableCellOverflows.empty()) {
        QColor selection = EditorColorResolver::resolve(MarkdownEditorStyle::selectionBackgroundColor, m_scheme);
        for (const QRectF& r : TablePaint::overflowSelectionRects(*this, m_tableCellOverflows, textView()->selectedRange()))
            painter.fillRect(r.translated(origin), selection);
    }
    for (const auto& embed : m_imageEmbeds) {
        if (!onScreen(*this, embed.bandLineRange, glyphs) || embed.image.isNull())
            continue;
        painter.drawImage(imageEmbedRect(embed, width).translated(origin), embed.image);
    }
}

void MarkdownGlyphLayoutManager::drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    LayoutManager::drawGlyphsForGlyphRange(painter, glyphs, origin);
    paintChrome(painter, glyphs, origin, false);
    if (!m_toggleChevrons.empty())
        ChevronPaint::paint(painter, ChevronPaint::records(*this, glyphs), origin, m_scheme,
            m_hoveredToggleChevronRange, m_toggleChevronWashRect);
    TablePaint::paintOverflow(painter, *this, m_tableCellOverflows, glyphs, origin, m_scheme == ColorScheme::dark);
    for (const auto& callout : m_calloutBlocks) {
        if (!onScreen(*this, callout.headLineRange, glyphs))
            continue;
        const double m = calloutLineFragmentRect(callout.headLineRange).center().y();
        if (const auto icon = calloutIcon(callout.type, m_scheme == ColorScheme::dark))
            painter.drawImage(QRectF(origin.x() + 14, origin.y() + m - 7.5, 15, 15), *icon);
    }
}

} // namespace tollvane

namespace tollvane {

QColor MarkdownGlyphLayoutManager::calloutTint(CalloutBlock::CalloutType type)
{
    using T = CalloutBlock::CalloutType;
    switch (type) {
    case T::note:
        return QColor(142, 142, 147); // gray
    case T::tip:
        return QColor(48, 176, 199); // teal
    case T::info:
        return QColor(0, 122, 255); // blue
    case T::warning:
        return QColor(255, 149, 0); // orange
    case T::danger:
        return QColor(255, 59, 48); // red
    case T::success:
        return QColor(40, 205, 65); // green
    case T::question:
        return QColor(175, 82, 222); // purple
    }
    return QColor(142, 142, 147);
}

std::optional<QImage> MarkdownGlyphLayoutManager::calloutIcon(CalloutBlock::CalloutType type, bool)
{
    using T = CalloutBlock::CalloutType;
    constexpr int scale = 2;
    constexpr qreal size = 13;
    QImage image(int(size * scale), int(size * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = calloutTint(type);
    QPen pen(tint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(1, 1, size - 2, size - 2);
    QFont mark;
    mark.setPixelSize(9);
    mark.setBold(true);
    p.setFont(mark);
    switch (type) {
    case T::note: // pencil
        p.drawLine(QPointF(3, 10), QPointF(10, 3));
        p.drawLine(QPointF(2.5, 10.5), QPointF(4.5, 10.5));
        break;
    case T::tip: { // flame
        QPainterPath flame;
        flame.moveTo(6.5, 1.5);
        flame.cubicTo(10.5, 5, 11, 8, 9.5, 10.5);
        flame.cubicTo(8, 12.5, 5, 12.5, 3.5, 10.5);
        flame.cubicTo(2, 8, 4, 6, 6.5, 1.5);
        p.drawPath(flame);
        break;
    }
    case T::info:
    case T::success:
    case T::question:
        p.drawEllipse(box);
        if (type == T::success) {
            p.drawPolyline(QPolygonF({QPointF(4, 6.8), QPointF(5.8, 8.6), QPointF(9.2, 4.6)}));
        } else {
            p.drawText(box, Qt::AlignCenter, type == T::info ? u"i"_qs : u"?"_qs);
        }
        break;
    case T::warning:
        p.drawPolygon(QPolygonF({QPointF(6.5, 1.2), QPointF(12, 11.5), QPointF(1, 11.5)}));
        p.drawLine(QPointF(6.5, 5), QPointF(6.5, 7.8));
        p.drawPoint(QPointF(6.5, 9.8));
        break;
    case T::danger: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45 * i) * M_PI / 180;
            octagon << QPointF(6.5 + 5.6 * std::cos(a), 6.5 + 5.6 * std::sin(a));
        }
        p.drawPolygon(octagon);
        p.drawLine(QPointF(6.5, 3.8), QPointF(6.5, 7.2));
        p.drawPoint(QPointF(6.5, 9.2));
        break;
    }
    }
    return image;
}

} // namespace tollvane
