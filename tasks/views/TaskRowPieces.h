#pragma once
#include "design/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tollvane {

// The small drawing helpers of the Action Items page: its fonts in points, a colour at a part of its opacity, a
// rounded rectangle, and a card (filled, edged inside in one point).
struct ActionItemsPaint {
    static QFont font(double points, QFont::Weight weight = QFont::Normal);
    static QColor faded(QColor color, double opacity);
    static QPainterPath rounded(const QRectF& rect, double radius);
    static void card(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& edge);
};

// The line icons of the Action Items toolbar, drawn in a 16-unit grid scaled to the frame's shorter side from its
// top-left corner.
struct QuietToolbarGlyph {
    enum class Kind { funnel, sliders, list, board };
    static QPainterPath path(Kind kind, double scale);
    static void paint(QPainter& painter, Kind kind, const QRectF& frame, const QColor& color);
};

// The four-pointed sparkle of the agent chip, scaled to the rectangle's width.
struct QuietSparkleShape {
    static QPainterPath path(const QRectF& rect);
};

// The small pill that marks a task whose note an agent wrote: a sparkle and the text in grape.
struct QuietAgentChip {
    static QString text(); // "Agent"
    static QString tooltip(); // "Created by an agent"
    static QFont font(const QFont& base);
    static double width(const QString& text, const QFont& base);
    static constexpr double height = 18;
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& base, ColorScheme scheme);
};

// The spoken label of a task row: the parts that are not empty, joined by ", ".
struct TaskRowFocusTarget {
    static QString label(const QStringList& parts);
};

} // namespace tollvane
