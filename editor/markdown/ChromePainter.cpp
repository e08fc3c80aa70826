#include "editor/markdown/ChromePainter.h"

#include "markdown/EditorColors.h"
#include "markdown/ListMarkers.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tollvane {

namespace {

QColor ink(EditorColor::Kind kind, ColorScheme scheme, double alpha = 1)
{
    QColor c = EditorColorResolver::resolve(EditorColor::named(kind), scheme);
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

QPainterPath checkMark(const QRectF& box)
{
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    path.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
    return path;
}

} // namespace

void ChromePainter::paint(QPainter& painter, const std::vector<ChromeShape>& shapes, const QPointF& origin,
    ColorScheme scheme, bool background, const QFont& font)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    for (const ChromeShape& shape : shapes) {
        if (shape.isBackground() != background)
            continue;
        const QRectF& r = shape.rect;
        switch (shape.kind) {
        case ChromeShape::Kind::codePlate:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink(EditorColor::Kind::label, scheme, 0.05));
            painter.drawRoundedRect(r, 6, 6);
            break;
        case ChromeShape::Kind::quoteBar:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink(EditorColor::Kind::tertiaryLabel, scheme));
            painter.drawRoundedRect(r, r.width() / 2, r.width() / 2);
            break;
        case ChromeShape::Kind::dividerRule:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink(EditorColor::Kind::tertiaryLabel, scheme));
            painter.drawRect(r);
            break;
        case ChromeShape::Kind::bullet:
            switch (MarkdownEditorStyle::BulletGlyphShape(shape.level)) {
            case MarkdownEditorStyle::BulletGlyphShape::disc:
                painter.setPen(Qt::NoPen);
                painter.setBrush(ink(EditorColor::Kind::label, scheme));
                painter.drawEllipse(r);
                break;
            case MarkdownEditorStyle::BulletGlyphShape::circle:
                painter.setPen(QPen(ink(EditorColor::Kind::label, scheme), std::max(r.width() * 0.18, 1.0)));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
                break;
            case MarkdownEditorStyle::BulletGlyphShape::square:
                painter.setPen(Qt::NoPen);
                painter.setBrush(ink(EditorColor::Kind::label, scheme));
                painter.drawRect(r);
                break;
            }
            break;
        case ChromeShape::Kind::orderedMarker:
            painter.setPen(ink(EditorColor::Kind::secondaryLabel, scheme));
            painter.setFont(font);
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shape.text);
            break;
        case ChromeShape::Kind::checkbox:
            painter.setPen(QPen(ink(EditorColor::Kind::secondaryLabel, scheme), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
            break;
        case ChromeShape::Kind::checkedBox:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink(EditorColor::Kind::controlAccent, scheme));
            painter.drawRoundedRect(r, 3, 3);
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(checkMark(r));
            break;
        case ChromeShape::Kind::headingGhost:
            painter.setPen(EditorColorResolver::resolve(MarkdownEditorStyle::placeholderInk, scheme));
            painter.setFont(font);
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shape.text);
            break;
        }
    }
    painter.restore();
}

} // namespace tollvane
