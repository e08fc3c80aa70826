#include "speech/SilenceGate.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

SilenceGate::Plan SilenceGate::plan(std::span<const float> samples)
{
    const long long n = static_cast<long long>(samples.size());
    if (n < windowSamples)
        return {};
    long long first = -1;
    long long last = -1;
    for (long long start = 0; start < n; start += windowSamples) {
        const long long stop = std::min(n, start + windowSamples);
        float peak = 0;
        for (long long i = start; i < stop; ++i)
            peak = std::max(peak, std::fabs(samples[size_t(i)]));
        if (peak >= peakThreshold) {
            if (first < 0)
                first = start;
            last = stop;
        }
    }
    if (first < 0)
        return {};
    return {true, std::max(0LL, first - leadSamples), std::min(n, last + tailSamples)};
}

} // namespace tollvane
