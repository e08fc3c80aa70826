#include "speech/SilenceGate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

namespace {

std::vector<float> windowPeaks(std::span<const float> samples)
{
    std::vector<float> peaks;
    peaks.reserve(samples.size() / SilenceGate::windowSamples + 1);
    for (size_t start = 0; start < samples.size(); start += SilenceGate::windowSamples) {
        const size_t stop = std::min(samples.size(), start + SilenceGate::windowSamples);
        float peak = 0;
        for (size_t i = start; i < stop; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        peaks.push_back(peak);
    }
    return peaks;
}

// The first of three windows in a row at four times the quietest one: a microphone's own noise floor is no onset.
std::optional<size_t> onsetWindowIndex(const std::vector<float>& peaks)
{
    if (peaks.size() < 3)
        return std::nullopt;
    const float threshold = std::max(SilenceGate::peakThreshold, 4 * *std::min_element(peaks.begin(), peaks.end()));
    for (size_t i = 0; i + 2 < peaks.size(); ++i)
        if (peaks[i] >= threshold && peaks[i + 1] >= threshold && peaks[i + 2] >= threshold)
            return i;
    return std::nullopt;
}

} // namespace

SilenceGate::Plan SilenceGate::plan(std::span<const float> samples)
{
    const long long n = static_cast<long long>(samples.size());
    if (n < windowSamples)
        return {};
    const std::vector<float> peaks = windowPeaks(samples);
    long long lastLoud = -1;
    for (long long i = (long long)peaks.size() - 1; i >= 0; --i)
        if (peaks[size_t(i)] >= peakThreshold) {
            lastLoud = i;
            break;
        }
    if (lastLoud < 0)
        return {};
    const long long end = std::min(n, std::min(n, (lastLoud + 1) * windowSamples) + tailSamples);
    long long start = 0;
    if (const std::optional<size_t> onset = onsetWindowIndex(peaks))
        start = std::max(0LL, (long long)*onset * windowSamples - leadSamples);
    return {true, std::min(start, end), end};
}

bool SilenceGate::hasOnset(std::span<const float> samples)
{
    return onsetWindowIndex(windowPeaks(samples)).has_value();
}

} // namespace tollvane
