#include "dictation/bar/BarMotion.h"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>

namespace tollvane {

double BarMotion::repeatingSwing(double t, double duration, double delay)
{
    if (duration <= 0 || t <= delay)
        return 0;
    const double cycles = (t - delay) / duration;
    double phase = std::fmod(cycles, 2.0);
    // Odd halves run backwards (the animation reverses).
    if (phase > 1.0)
        phase = 2.0 - phase;
    static const QEasingCurve ease(QEasingCurve::InOutQuad);
    return ease.valueForProgress(phase);
}

double BarMotion::waveBarHeight(double level, double swing)
{
    return std::min(level * 24 + 6 + 12 * std::clamp(swing, 0.0, 1.0), 22.0);
}

QString BarMotion::elapsedText(const QDateTime& startedAt, const QDateTime& now)
{
    // Milliseconds truncated toward zero into whole seconds.
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

} // namespace tollvane
