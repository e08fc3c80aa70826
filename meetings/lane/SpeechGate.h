#pragma once
#include "speech/SilenceGate.h"

#include <optional>
#include <span>

namespace tollvane {

// Turns per-hop speech probabilities of a voice-activity model into the stretch worth decoding: runs of speech
// hops (0.5 on the microphone, 0.15 on the system audio), kept when longer than two hops and 0.2 s, widened by one
// hop before and 0.6 s after. Pure; any thread.
struct SpeechGate {
    using AudioPath = MeetingAudioPath;

    static float threshold(AudioPath path) { return path == AudioPath::systemAudio ? 0.15f : 0.5f; }
    static SilenceGate::Plan decide(
        std::span<const float> probabilities, long long sampleCount, AudioPath path, double hopSeconds, int sampleRate);
};

// Whether the newest 100 ms of microphone audio holds speech, against the mean of the 20 peaks before it.
struct PauseFrameClassifier {
    struct Classification {
        bool isSpeech = false;
        std::optional<float> baseline; // none with fewer than 20 preceding peaks
    };
    static Classification classify(float peak, std::span<const float> precedingPeaks);
};

} // namespace tollvane
