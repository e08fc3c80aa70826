#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// The numbers behind the bar's small animations and its elapsed time, apart from the painting so they can be
// checked on their own. Times are seconds since the animated element came on screen. Pure.
struct BarMotion {
    // An ease-in-out swing from 0 to 1 and back that repeats forever, each half `duration` long, starting after
    // `delay` (0 before that: the resting look).
    static double repeatingSwing(double t, double duration, double delay);
    // A wave bar's height: the level's part plus 6 at rest and 18 fully up, never above 22.
    static double waveBarHeight(double level, double swing);
    // Whole seconds from `startedAt` to `now`, never below 0, as "%02d:%02d" minutes and seconds (minutes uncapped).
    static QString elapsedText(const QDateTime& startedAt, const QDateTime& now);
};

} // namespace tollvane
