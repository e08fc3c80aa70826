#include "meetings/recorder/MeetingFragmentGuard.h"

#include <cmath>

namespace tollvane {

bool MeetingFragmentGuard::drops(double start, double end, float systemPeak)
{
    return systemPeak >= loudSystemPeak && (end - start) * 1000 < fragmentBelowMs;
}

QString MeetingFragmentGuard::summaryLine(int dropped, int totalMic)
{
    return QStringLiteral("meeting: fragment guard dropped %1 of %2 mic segments").arg(dropped).arg(totalMic);
}

QString MeetingFragmentGuard::dropLogLine(double micSpeechMs)
{
    return QStringLiteral("meeting: fragment guard dropped mic segment %1 ms (system speech overlap)")
        .arg(qint64(std::round(micSpeechMs)));
}

} // namespace tollvane
