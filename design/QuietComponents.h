#pragma once
#include "design/ColorScheme.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The decisions of the Quiet components that do not need a widget: the hover colours, the key-cap split, the
// flow layout's row breaking and the icon button's sizes. The widgets that paint them are in design/views.
enum class QuietHoverRole { row, card, pill, chip, primary, secondary };

struct QuietHover {
    struct Colors {
        QColor fill;
        std::optional<QColor> text; // none: the surrounding text colour
        bool operator==(const Colors&) const = default;
    };
    static Colors colors(QuietHoverRole role, ColorScheme scheme, bool hovered, bool enabled, const QColor& rest,
        const std::optional<QColor>& restText, bool inkOnHover);
};

struct QuietKeycap {
    enum class Variant { palette, help };
    // The leading modifier glyphs (⌘ ⌥ ⇧ ⌃) one cap each, then at most one cap with all the rest.
    static QStringList split(const QString& shortcut);
};

struct QuietFlowLayout {
    // Rows of item indices, first fit, in order; an item wider than maxWidth sits alone on its row.
    static QList<QList<int>> lines(const QList<double>& widths, double maxWidth, double spacing);
};

struct QuietIconButtonStyle {
    enum class Variant { compact, header };
    double side;
    double glyphSize;
    double radius;
    static QuietIconButtonStyle of(Variant variant);
    bool operator==(const QuietIconButtonStyle&) const = default;
};

} // namespace tollvane
