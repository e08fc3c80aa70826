#pragma once
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <limits>

namespace tollvane {

// Chips laid out like words: left to right at their ideal sizes, a new line when the next one would cross the
// right edge (never for the first of a line), lines top-aligned. Pure; the one flow rule of every chip row (the
// sidebar's tags, the Quiet flow layout, the settings page's chips).
struct FlowLayout {
    double spacing = 7;
    double lineSpacing = 7;

    static constexpr double openWidth = std::numeric_limits<double>::infinity();
    // The size needed for a proposed width (openWidth: one line, with the gap after the last chip counted).
    QSizeF sizeThatFits(double proposedWidth, const QList<QSizeF>& sizes) const;
    // The top-left corner of each chip inside bounds starting at `origin` and `width` wide.
    QList<QPointF> place(const QPointF& origin, double width, const QList<QSizeF>& sizes) const;
};

} // namespace tollvane
