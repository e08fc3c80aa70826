#pragma once
#include <optional>
#include <span>

namespace tollvane {

// The verdict of the microphone lane.
struct MeetingMicHealth {
    enum class Verdict { pending, healthy, silent, dead };
    Verdict verdict = Verdict::pending;
    bool everSawSamples = false;
    bool operator==(const MeetingMicHealth&) const = default;
};

// Fed by every microphone drain of a capture. Quiet audio never takes a lane out of healthy, but a lane that
// delivers no samples at all for deadAfterSeconds while capturing is dead until samples return: a device that
// stops delivering mid-meeting must not stay healthy and record nothing unwarned. A value on the recorder's thread.
struct MeetingMicHealthSession {
    static constexpr float soundLevel = 0.001f;
    static constexpr double graceSeconds = 10.0;
    static constexpr double deadAfterSeconds = 10.0;

    MeetingMicHealth health;
    long long totalSamples = 0;
    float peakSeen = 0;
    bool wasHealthy = false;
    std::optional<double> lastSamplesAt; // elapsed seconds of the latest non-empty block

    MeetingMicHealth::Verdict observe(std::span<const float> samples, bool transcribedTextNonEmpty, double elapsed);
    bool operator==(const MeetingMicHealthSession&) const = default;
};

} // namespace tollvane
