#include "meetings/lane/MeetingThemHealth.h"

#include <cmath>

namespace tollvane {

MeetingThemHealth::Verdict MeetingThemHealth::verdict(const Inputs& in)
{
    if (!in.callMode)
        return Verdict::notApplicable;
    if (in.systemPeakObserved >= 0.001f)
        return Verdict::healthy;
    if (!in.systemTapEverPresent)
        return Verdict::unavailable;
    if (!in.secondsSinceCaptureActive || *in.secondsSinceCaptureActive < 60.0)
        return Verdict::pending;
    return in.micSegmentCount > 0 ? Verdict::silent : Verdict::pending;
}

QString MeetingThemHealth::silentLogLine(double elapsedSeconds, float systemPeak, int micSegmentCount)
{
    return QStringLiteral("meeting: them-lane silent for %1 s (sysPeak=%2, micSegments=%3)")
        .arg(qint64(std::trunc(elapsedSeconds)))
        .arg(double(systemPeak), 0, 'f', 4)
        .arg(micSegmentCount);
}

QString MeetingThemHealth::recoveredLogLine(float systemPeak)
{
    return QStringLiteral("meeting: them-lane recovered (sysPeak=%1)").arg(double(systemPeak), 0, 'f', 4);
}

std::optional<MeetingThemHealthSession::Transition> MeetingThemHealthSession::observe(MeetingThemHealth::Verdict next)
{
    using V = MeetingThemHealth::Verdict;
    const V previous = verdict;
    verdict = next;
    if (next == V::silent && previous != V::silent)
        return Transition::becameSilent;
    if (previous == V::silent && next == V::healthy)
        return Transition::recovered;
    return std::nullopt;
}

} // namespace tollvane
