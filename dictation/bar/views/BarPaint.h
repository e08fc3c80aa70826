#pragma once
#include "dictation/bar/BarState.h"
#include "design/Brand.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace tollvane {

// The bar's small pieces, painted in place: the state disc, the working dots, the key cap, the wave bars, the
// call-source badge, and the few symbols and the mark they carry. Sizes are the bar's points (one pixel each).
// `t` is seconds since the piece came on screen; the swings repeat from there, so a piece that leaves and comes
// back starts again from its resting look.
struct BarPaint {
    // The system font at a pixel size, with a weight; `rounded` only asks for the rounded face where one exists.
    static QFont font(double size, QFont::Weight weight, bool monospaced = false);

    // How often the swings are drawn anew while they show: smooth enough for a breathing pip and blinking dots,
    // and a tenth of the desktop's work of a frame every display refresh.
    static constexpr int animationFrameMs = 100;

    static constexpr double stateDotSide = 34;
    static void stateDot(QPainter& p, const QPointF& topLeft, const BarState& state, double t);
    static constexpr double workingDotsWidth = 3 * 6 + 2 * 3.5;
    static void workingDots(QPainter& p, const QPointF& leftCentre, double t);
    static QSizeF keycapSize(const QString& label);
    static void keycap(QPainter& p, const QPointF& topLeft, const QString& label);
    static constexpr double waveBarsWidth = 5 * 3.5 + 4 * 3;
    static void waveBars(QPainter& p, const QPointF& leftCentre, double level, double t);
    static constexpr double callSourceBadgeSide = 26;
    static void callSourceBadge(QPainter& p, const QPointF& topLeft, CallSource source);

    // The mascot mark, fitted into `box`.
    // Drawn in `ink`: the brand's ink by default, paper on a dark plate.
    static void mark(QPainter& p, const QRectF& box, const QColor& ink = Brand::ink());
    // A symbol by its name, drawn to fill `box` in `color`. Names the bar uses: "waveform", "sparkles",
    // "checkmark.circle.fill", "person.wave.2.fill", "lock.fill", "arrow.down.right.and.arrow.up.left", and the
    // call sources' symbols; any other name draws a dot.
    static void symbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color);
};

} // namespace tollvane
