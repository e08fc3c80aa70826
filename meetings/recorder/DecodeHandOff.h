#pragma once
#include <cstddef>
#include <optional>
#include <span>

namespace tollvane {

// Both lanes of a drain decode at once, one decoder each. When one lane has little speech to decode and the other
// much, the busy lane's window is decoded as two halves at once, cut inside a pause near the middle of its speech,
// so the lane that would fall behind takes the other's idle decoder. Pure; any thread.
struct DecodeHandOff {
    // Seconds of speech the decode of `window` will see (the dead-air gate's stretch; 0 for silence).
    static double speechSeconds(std::span<const float> window);
    // Where to cut `window` in two (a sample index inside a quiet 100 ms), or none: when its speech is under
    // `minimumSpeechSeconds`, when the other lane has a third of it or more, or when no quiet frame lies in the
    // middle of its speech.
    static std::optional<size_t> splitPoint(std::span<const float> window, double otherLaneSpeechSeconds);

    static constexpr double minimumSpeechSeconds = 10.0;
};

} // namespace tollvane
