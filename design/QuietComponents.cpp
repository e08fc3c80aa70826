#include "design/QuietComponents.h"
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
    QList<QList<int>> rows;
    QList<int> current;
    double width = 0;
    for (int i = 0; i < widths.size(); ++i) {
        if (current.isEmpty()) {
            current << i;
            width = widths[i];
            continue;
        }
        const double candidate = width + spacing + widths[i];
        if (candidate > maxWidth) {
            rows << current;
            current = {i};
            width = widths[i];
        } else {
            current << i;
            width = candidate;
        }
    }
    if (!current.isEmpty())
        rows << current;
    return rows;
}

QuietIconButtonStyle QuietIconButtonStyle::of(Variant variant)
{
    return variant == Variant::compact ? QuietIconButtonStyle {26, 13, 6} : QuietIconButtonStyle {26, 16, 6};
}

} // namespace tollvane
