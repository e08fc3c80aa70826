#include "meetings/lane/SegmentSpanEnergy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

float SegmentSpanEnergy::rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float s : samples)
        sum += double(s) * double(s);
    return float(std::sqrt(sum / double(samples.size())));
}

float SegmentSpanEnergy::noiseFloor(std::span<const float> samples, float sampleRate)
{
    if (!(sampleRate > 0) || samples.empty())
        return minimumFloor;
    const size_t frame = std::max<size_t>(1, size_t(double(sampleRate) * 0.1));
    if (samples.size() < frame)
        return std::max(rms(samples), minimumFloor);
    std::vector<float> levels;
    levels.reserve(samples.size() / frame);
    for (size_t at = 0; at + frame <= samples.size(); at += frame)
        levels.push_back(rms(samples.subspan(at, frame)));
    std::sort(levels.begin(), levels.end());
    const auto index = size_t(std::lround(double(levels.size() - 1) * 0.1));
    return std::max(levels[index], minimumFloor);
}

bool SegmentSpanEnergy::hasAudibleSpeech(std::span<const float> samples, float start, float end, float sampleRate)
{
    if (!(sampleRate > 0) || samples.empty() || !std::isfinite(start) || !std::isfinite(end) || end - start < 0.15f)
        return false;
    // Clamped in floating point before the integer conversion: a segment time far beyond the buffer would
    // otherwise overflow the index.
    const double count = double(samples.size());
    const double first = std::clamp(std::floor((double(start) - 0.1) * sampleRate), 0.0, count);
    const double last = std::clamp(std::ceil((double(end) + 0.1) * sampleRate), 0.0, count);
    if (last <= first)
        return false;
    const float level = rms(samples.subspan(size_t(first), size_t(last) - size_t(first)));
    return level >= 3 * noiseFloor(samples, sampleRate) && level >= minimumRms;
}

} // namespace tollvane
