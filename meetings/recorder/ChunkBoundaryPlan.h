#pragma once
#include <optional>
#include <span>

namespace tollvane {

// When the chunk loop cuts: at a pause once 15 s are buffered (sooner at a pause of the whole conversation), and at
// 28 s whatever is said.
struct ChunkBoundaryPlan {
    enum class Reason { speechPause, hardCeiling };
    static constexpr double pauseAfterSeconds = 15;
    static constexpr double ceilingSeconds = 28;
    static constexpr int quietFrames = 3;
    // A pause of the whole conversation, both lanes quiet, cuts already after this: the drains keep up with the
    // meeting, so a stop has only the last seconds left to decode, and no lane is cut inside a word.
    static constexpr double conversationPauseAfterSeconds = 4;
    // The other side is quiet for longer: its last words reach the microphone as a loudspeaker's echo up to half a
    // second later, and a cut inside that echo leaves it to a chunk whose reference has none of it to cancel.
    static constexpr int systemQuietFrames = 10;
    // A chunk whose microphone heard nothing louder than this share of the other side holds at most the echo of
    // its voice: decoded alone, a residue the canceller left reads as words of the user's, so it waits for the
    // user's own voice (or the fifteenth second) as before.
    static constexpr float ownVoiceShare = 0.5f;

    // What the loop knows of the two lanes since the last cut.
    struct Lanes {
        std::span<const bool> systemFrames; // the system lane's latest ticks; empty without a system lane
        bool systemSpoke = false;
        float micLevel = 0; // the mean of each lane's tick peaks: one click does not make a voice
        float systemLevel = 0;
    };

    static std::optional<Reason> decide(double bufferedSeconds, std::span<const bool> recentSpeechFrames);
    // `decide`, or a cut at a pause of both lanes once conversationPauseAfterSeconds are buffered and someone spoke
    // since the last cut (the speech frames, which start afresh at every cut, or the other side), the microphone
    // having heard more than an echo of the other side.
    static std::optional<Reason> decide(
        double bufferedSeconds, std::span<const bool> recentSpeechFrames, const Lanes& lanes);
    static const char* name(Reason reason);
};

// Which lane a drain decodes first; both always run.
struct DecodeSchedulePlan {
    enum class Stream { mic, system };
    struct Order {
        Stream first;
        Stream second;
        bool operator==(const Order&) const = default;
    };
    static Order order(bool micHasSamples, bool systemHasSamples, bool micPreviewInFlight, int chunkEpoch);
};

} // namespace tollvane
