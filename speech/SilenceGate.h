#pragma once
#include <optional>
#include <span>

namespace tollvane {

// The dead-air plan of a buffer: nothing to decode when no 1,600-sample window reaches a peak of 0.001, else the
// stretch lead..<end to decode: from one second before the onset (the first of three windows in a row at four
// times the quietest window, and at least 0.001; none: from the start) to 0.4 s after the last window of 0.001.
// Pure; any thread.
struct SilenceGate {
    struct Plan {
        bool hasSpeech = false;
        long long lead = 0;
        long long end = 0;
    };
    static constexpr int windowSamples = 1600;
    static constexpr float peakThreshold = 0.001f;
    static constexpr int leadSamples = 16000;
    static constexpr int tailSamples = 6400;

    static Plan plan(std::span<const float> samples);
    // Whether the buffer holds such an onset: loudness that rises like a voice, where a steady hiss does not.
    static bool hasOnset(std::span<const float> samples);
};

// The meeting lane a buffer came from, passed through to the meeting speech gate.
enum class MeetingAudioPath { microphone, systemAudio };

} // namespace tollvane
