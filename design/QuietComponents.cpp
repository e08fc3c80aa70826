#include "design/QuietComponents.h"
#include "design/FlowLayout.h"
#include "design/QuietPal.h"

#include <QTextBoundaryFinder>

namespace tollvane {

QuietHover::Colors QuietHover::colors(QuietHoverRole role, ColorScheme scheme, bool hovered, bool enabled,
    const QColor& rest, const std::optional<QColor>& restText, bool inkOnHover)
{
    if (!hovered || !enabled)
        return {rest, restText};
    const QuietPal pal(scheme);
    const std::optional<QColor> inkOrRest = inkOnHover ? std::optional(pal.ink) : restText;
    switch (role) {
    case QuietHoverRole::row:
    case QuietHoverRole::card:
        return {pal.chromeHigh, inkOrRest};
    case QuietHoverRole::pill:
        return {pal.chromeHigh, pal.ink};
    case QuietHoverRole::chip:
        return {rest, pal.ink};
    case QuietHoverRole::primary:
        return {QColor(0xFF, 0xD0, 0x40), inkOrRest};
    case QuietHoverRole::secondary:
        return {scheme == ColorScheme::dark ? QColor(0x2A, 0x28, 0x24) : QColor(0xE6, 0xE3, 0xDA), inkOrRest};
    }
    return {rest, restText};
}

QStringList QuietKeycap::split(const QString& shortcut)
{
    static const QString modifiers = QStringLiteral("\u2318\u2325\u21E7\u2303");
    QStringList caps;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shortcut);
    qsizetype at = 0;
    while (at < shortcut.size()) {
        graphemes.setPosition(int(at));
        const qsizetype next = graphemes.toNextBoundary();
        const QString character = shortcut.mid(at, next - at);
        if (character.size() != 1 || !modifiers.contains(character)) {
            caps << shortcut.mid(at);
            break;
        }
        caps << character;
        at = next;
    }
    return caps;
}

QList<QList<int>> QuietFlowLayout::lines(const QList<double>& widths, double maxWidth, double spacing)
{
    // Each item one unit tall with no line gap: the placed y is the row number.
    QList<QSizeF> sizes;
    for (double w : widths)
        sizes << QSizeF(w, 1);
    const QList<QPointF> at = FlowLayout {spacing, 0}.place({0, 0}, maxWidth, sizes);
    QList<QList<int>> rows;
    for (int i = 0; i < at.size(); ++i) {
        const int row = int(at[i].y());
        if (row >= rows.size())
            rows.append(QList<int> {});
        rows[row] << i;
    }
    return rows;
}

QuietIconButtonStyle QuietIconButtonStyle::of(Variant variant)
{
    return variant == Variant::compact ? QuietIconButtonStyle {26, 13, 6} : QuietIconButtonStyle {26, 16, 6};
}

} // namespace tollvane
