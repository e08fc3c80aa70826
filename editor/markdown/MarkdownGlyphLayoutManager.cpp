#include "editor/markdown/MarkdownGlyphLayoutManager.h"

#include "editor/markdown/ChromeGeometry.h"
#include "editor/markdown/ChromePainter.h"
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
