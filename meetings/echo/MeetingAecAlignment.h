#pragma once
#include <optional>
#include <span>

namespace tollvane {

// The delay between the system lane (the echo reference) and its echo in the microphone, both at 16 kHz: the lag
// with the highest phase-weighted cross-correlation over the first samples of both, in the voice's band, trusted only
// when it stands out from the second-best peak.
struct MeetingAecAlignment {
    struct Verdict {
        std::optional<int> lagSamples; // positive: the echo comes that many samples after the reference
        double confidence = 0;
        bool operator==(const Verdict&) const = default;
    };
    static constexpr int sampleRate = 16000;
    // The band the correlation weighs: the voice's, not the hum below it or the edge of the band above.
    static constexpr double lowestHz = 200;
    static constexpr double highestHz = 6000;

    static Verdict estimate(std::span<const float> mic, std::span<const float> reference, int maxLagSamples,
        int analysisSamples, double minConfidence);
};

// Keeps the lag steady across chunks: small moves are smoothed, a jump needs two agreeing estimates.
struct MeetingAecLagTracker {
    struct Decision {
        std::optional<int> lagSamples;
        bool accepted = false;
        bool operator==(const Decision&) const = default;
    };
    static constexpr int nearSamples = 160;

    Decision accept(std::optional<int> estimate);

    std::optional<int> trackedLagSamples;
    std::optional<int> candidateLagSamples;
    bool operator==(const MeetingAecLagTracker&) const = default;
};

} // namespace tollvane
