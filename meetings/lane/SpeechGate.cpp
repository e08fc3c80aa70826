#include "meetings/lane/SpeechGate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

SilenceGate::Plan SpeechGate::decide(
    std::span<const float> probabilities, long long sampleCount, AudioPath path, double hopSeconds, int sampleRate)
{
    if (probabilities.empty() || sampleCount < 1 || !(hopSeconds > 0) || sampleRate <= 0)
        return {};
    struct Run {
        long long from;
        long long to; // half-open, in hops
    };
    std::vector<Run> runs;
    const float limit = threshold(path);
    for (long long i = 0; i < (long long)probabilities.size(); ++i) {
        if (probabilities[size_t(i)] < limit)
            continue;
        if (!runs.empty() && runs.back().to == i)
            runs.back().to = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    // Short gaps join the run before them; at 256 ms hops no gap is that short.
    std::vector<Run> merged;
    for (const Run& run : runs) {
        if (!merged.empty() && double(run.from - merged.back().to) * hopSeconds <= 0.25)
            merged.back().to = run.to;
        else
            merged.push_back(run);
    }
    std::erase_if(merged, [&](const Run& r) { return r.to - r.from <= 2 || double(r.to - r.from) * hopSeconds < 0.2; });
    if (merged.empty())
        return {};
    const double perHop = std::round(hopSeconds * sampleRate);
    const double tailHops = std::ceil(0.6 / hopSeconds - 1e-9);
    const double count = double(sampleCount);
    // Clamped in floating point before the integer conversion.
    const double end = std::clamp((double(merged.back().to) + tailHops) * perHop, 0.0, count);
    const double start = std::clamp(double(std::max<long long>(0, merged.front().from - 1)) * perHop, 0.0, end);
    return {true, (long long)start, (long long)end};
}

PauseFrameClassifier::Classification PauseFrameClassifier::classify(float peak, std::span<const float> precedingPeaks)
{
    constexpr float kSound = 0.001f;
    if (precedingPeaks.size() < 20)
        return {peak >= kSound, std::nullopt};
    double sum = 0;
    for (float p : precedingPeaks.last(20))
        sum += p;
    const auto baseline = float(sum / 20);
    if (peak < kSound)
        return {false, baseline};
    return {baseline > 0 ? peak >= baseline / 2 : true, baseline};
}

} // namespace tollvane
