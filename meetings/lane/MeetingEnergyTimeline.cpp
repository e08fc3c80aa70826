#include "meetings/lane/MeetingEnergyTimeline.h"

namespace tollvane {

void MeetingEnergyTimeline::record(double time, float micPeak, float sysPeak)
{
    windows.push_back({time, micPeak, sysPeak});
    while (windows.size() > size_t(maxWindows))
        windows.pop_front();
}

MeetingEnergyTimeline::Slice MeetingEnergyTimeline::slice(double from, double to) const
{
    Slice out;
    for (const Window& w : windows) {
        if (w.time >= from && w.time <= to) {
            out.micPeaks.push_back(w.micPeak);
            out.sysPeaks.push_back(w.sysPeak);
        }
    }
    return out;
}

QString MeetingEnergyGateObservability::logLine(const Summary& summary)
{
    return QStringLiteral("meeting: energy gate dropped %1 of %2 mic segments (window=%3s)")
        .arg(summary.dropped)
        .arg(summary.totalMic)
        .arg(0.1, 0, 'f', 1);
}

} // namespace tollvane
