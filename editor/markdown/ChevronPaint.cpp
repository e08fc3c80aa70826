#include "editor/markdown/ChevronPaint.h"

#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/TextStorage.h"
#include "markdown/EditorColors.h"
#include "markdown/ListMarkers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace tollvane {

namespace {

// Chevrons and their ghosts sit on lines whose whole range may be concealed, so an empty glyph range counts when
// it stands inside the drawn range, ends included.
bool onScreenWide(TextRange g, const std::optional<TextRange>& drawn)
{
    if (!drawn)
        return true;
    if (g.length == 0)
        return drawn->location <= g.location && g.location <= drawn->end();
    return drawn->length > 0 && g.location < drawn->end() && drawn->location < g.end();
}

QRectF textBox(const QString& text, const FontSpec& spec, double x, double baseline)
{
    const QFontMetricsF metrics(EditorFonts::font(spec));
    return QRectF(x, baseline - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height());
}

// The baseline of the line a glyph is on, container coordinates.
double baselineAt(MarkdownGlyphLayoutManager& layout, int glyph)
{
    return layout.lineFragmentRectForGlyphAtIndex(glyph).top() + layout.locationForGlyphAtIndex(glyph).y();
}

TextRange lineAround(const QString& text, int location)
{
    const qsizetype end = text.indexOf(u'\n', location);
    return TextRange::fromBounds(location, end < 0 ? int(text.size()) : int(end));
}

} // namespace

QString ChevronPaint::titleGhostText(std::optional<int> headingLevel)
{
    if (headingLevel && *headingLevel >= 1 && *headingLevel <= 3)
        return QStringLiteral("Heading %1").arg(*headingLevel);
    return QStringLiteral("Add a section title");
}

FontSpec ChevronPaint::titleGhostFont(std::optional<int> headingLevel)
{
    static constexpr double sizes[] = {30, 24, 20};
    if (headingLevel && *headingLevel >= 1 && *headingLevel <= 3)
        return FontSpec::system(sizes[*headingLevel - 1], FontSpec::Weight::semibold);
    return FontSpec::system(16, FontSpec::Weight::semibold);
}

QColor ChevronPaint::chevronInk(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(0xAE, 0xAE, 0xB2) : QColor(0x6E, 0x6E, 0x73);
}

std::optional<QRectF> ChevronPaint::chevronRect(MarkdownGlyphLayoutManager& layout, const ToggleChevrons::Chevron& chevron)
{
    const int glyphCount = layout.numberOfGlyphs();
    const TextRange g = layout.glyphRangeForCharacterRange(chevron.range);
    if (!layout.textStorage() || g.location >= glyphCount)
        return std::nullopt;
    const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(g.location);
    const QSizeF size = chevron.folded ? foldedSize : openSize;
    // Centred on the title's cap height; a title that wrapped away (or none) leaves the title font's. A heading
    // title starts after its concealed "<hN>", which has the body's font.
    int title = chevron.range.end();
    if (const QString& text = layout.textStorage()->string(); chevron.headingLevel && title + 4 <= text.size()
        && QStringView(text).sliced(title, 2).compare(u"<h", Qt::CaseInsensitive) == 0 && text[title + 3] == u'>')
        title += 4;
    std::optional<double> centre;
    if (const int after = layout.glyphRangeForCharacterRange(TextRange(title, 0)).location; after < glyphCount
        && std::abs(layout.lineFragmentUsedRectForGlyphAtIndex(after).top() - used.top()) < 0.5)
        centre = layout.capHeightBandCenterY(after);
    if (!centre) {
        const FontSpec title = FontSpec::system(16, FontSpec::Weight::semibold);
        const double cap = LayoutManager::capHeight(EditorFonts::font(title));
        centre = cap > 0 ? used.top() + EditorFonts::ascender(title) - cap / 2 : used.center().y();
    }
    return QRectF(used.left(), *centre - size.height() / 2, size.width(), size.height());
}

ChevronPaint::Records ChevronPaint::recordsIn(MarkdownGlyphLayoutManager& layout, const QRectF& visible)
{
    if (layout.toggleChevrons().empty())
        return {};
    return records(layout, layout.glyphRangeForBoundingRect(visible));
}

ChevronPaint::Records ChevronPaint::records(MarkdownGlyphLayoutManager& layout, std::optional<TextRange> drawnGlyphs)
{
    Records out;
    const auto& chevrons = layout.toggleChevrons();
    if (chevrons.empty() || !layout.textStorage())
        return out;
    const QString& text = layout.textStorage()->string();
    const int glyphCount = layout.numberOfGlyphs();
    const ChevronAnimator* animator = layout.chevronAnimator();
    for (const auto& c : chevrons) {
        if (c.range.end() > text.size())
            continue;
        const TextRange g = layout.glyphRangeForCharacterRange(c.range);
        const bool shown = onScreenWide(g, drawnGlyphs) && g.location < glyphCount;
        if (shown && c.hasEmptyTitle) {
            const QRectF fragment = layout.lineFragmentRectForGlyphAtIndex(g.location);
            const double x = fragment.left() + layout.locationForGlyphAtIndex(g.location).x()
                + MarkdownEditorStyle::toggleBodyIndent();
            Ghost ghost {Ghost::Kind::title, c.ordinal, lineAround(text, c.range.location), false,
                titleGhostText(c.headingLevel), titleGhostFont(c.headingLevel), {}};
            ghost.rect = textBox(ghost.text, ghost.font, x, baselineAt(layout, g.location));
            out.ghosts.push_back(std::move(ghost));
        }
        if (shown) {
            if (const auto rect = chevronRect(layout, c)) {
                Chevron chevron {c.ordinal, c.folded, c.range, *rect, *rect, c.folded ? 0.0 : 90.0, false};
                const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(g.location);
                const QRectF tags = layout.boundingRectForGlyphRange(g);
                // From the line's start (its padding included) to where the title begins.
                if (tags.width() > 0 && used.height() > 0)
                    chevron.hitRect = QRectF(QPointF(used.left(), used.top()), QPointF(tags.right(), used.bottom()))
                                          .united(*rect);
                if (animator) {
                    chevron.angle = animator->angle(c.ordinal, c.folded);
                    chevron.animating = animator->animations.count(c.ordinal) > 0;
                }
                out.chevrons.push_back(chevron);
            }
        }
        if (!c.placeholder || c.placeholder->lineRange.end() > text.size())
            continue;
        const TextRange p = layout.glyphRangeForCharacterRange(c.placeholder->lineRange);
        if (!onScreenWide(p, drawnGlyphs) || p.location >= glyphCount)
            continue;
        const QRectF used = layout.lineFragmentUsedRectForGlyphAtIndex(p.location);
        Ghost ghost {Ghost::Kind::body, c.ordinal, c.placeholder->lineRange, c.placeholder->inlineAnchor,
            bodyGhostText(), bodyGhostFont(), {}};
        if (ghost.inlineAnchor) {
            ghost.rect = textBox(ghost.text, ghost.font, used.right() + 12, baselineAt(layout, p.location));
        } else {
            const double x = layout.lineFragmentRectForGlyphAtIndex(p.location).left()
                + layout.locationForGlyphAtIndex(p.location).x();
            ghost.rect = textBox(ghost.text, ghost.font, x, 0);
            ghost.rect.moveTop(used.top());
        }
        out.ghosts.push_back(std::move(ghost));
    }
    return out;
}

void ChevronPaint::drawChevron(QPainter& painter, const QPointF& centre, double angle, const QColor& ink)
{
    // The folded shape in its box, inset a fifth of the width and a quarter of the height.
    const double hw = foldedSize.width() * (0.5 - 0.2);
    const double hh = foldedSize.height() * (0.5 - 0.25);
    QPainterPath path;
    path.moveTo(-hw, hh);
    path.lineTo(hw, 0);
    path.lineTo(-hw, -hh);
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(angle); // y grows downwards: a positive turn goes from pointing right to pointing down
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(turn.map(path));
    painter.restore();
}

QColor ChevronPaint::hoveredChevronInk(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(0xE5, 0xE5, 0xEA) : QColor(0x3C, 0x3C, 0x43);
}

QColor ChevronPaint::washColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.06 * 255));
}

void ChevronPaint::paint(QPainter& painter, const Records& records, const QPointF& origin, ColorScheme scheme,
    std::optional<TextRange> hovered, std::optional<QRectF> wash)
{
    if (records.chevrons.empty() && records.ghosts.empty())
        return;
    if (wash) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(washColor(scheme));
        painter.drawRoundedRect(*wash, 4, 4);
        painter.restore();
    }
    const QColor ink = chevronInk(scheme);
    const QColor hoverInk = hoveredChevronInk(scheme);
    for (const Chevron& chevron : records.chevrons)
        drawChevron(painter, chevron.rect.center() + origin, chevron.angle,
            hovered && *hovered == chevron.range ? hoverInk : ink);
    if (records.ghosts.empty())
        return;
    painter.save();
    painter.setPen(EditorColorResolver::resolve(MarkdownEditorStyle::placeholderInk, scheme));
    for (const Ghost& ghost : records.ghosts) {
        const QFont font = EditorFonts::font(ghost.font);
        painter.setFont(font);
        painter.drawText(
            QPointF(ghost.rect.left(), ghost.rect.top() + QFontMetricsF(font).ascent()) + origin, ghost.text);
    }
    painter.restore();
}

} // namespace tollvane
