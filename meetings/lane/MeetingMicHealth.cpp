#include "meetings/lane/MeetingMicHealth.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

MeetingMicHealth::Verdict MeetingMicHealthSession::observe(
    std::span<const float> samples, bool transcribedTextNonEmpty, double elapsed)
{
    using Verdict = MeetingMicHealth::Verdict;
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    totalSamples += (long long)samples.size();
    peakSeen = std::max(peakSeen, peak);
    if (!samples.empty()) {
        health.everSawSamples = true;
        lastSamplesAt = elapsed;
    }
    if (wasHealthy) {
        const bool starved = samples.empty() && lastSamplesAt && elapsed - *lastSamplesAt >= deadAfterSeconds;
        health.verdict = starved ? Verdict::dead : Verdict::healthy;
        return health.verdict;
    }
    if (peak >= soundLevel || transcribedTextNonEmpty) {
        wasHealthy = true;
        if (!lastSamplesAt)
            lastSamplesAt = elapsed; // text without samples in this block: the clock of starvation starts now
        health.verdict = Verdict::healthy;
    } else if (elapsed >= graceSeconds) {
        health.verdict = health.everSawSamples ? Verdict::silent : Verdict::dead;
    } else {
        health.verdict = Verdict::pending;
    }
    return health.verdict;
}

} // namespace tollvane
