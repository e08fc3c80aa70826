#pragma once
#include <span>

namespace tollvane {

// Whether the audio under a transcript segment's span is audible against the noise floor of its whole buffer.
// Pure; any thread.
struct SegmentSpanEnergy {
    static constexpr float minimumFloor = 0.0005f;
    static constexpr float minimumRms = 0.004f;

    // 0 for no samples; the sum is kept in double.
    static float rms(std::span<const float> samples);
    // The 10th percentile of the 100 ms frame levels, at least minimumFloor.
    static float noiseFloor(std::span<const float> samples, float sampleRate);
    // start and end are seconds from the buffer's first sample.
    static bool hasAudibleSpeech(std::span<const float> samples, float start, float end, float sampleRate);
};

} // namespace tollvane
