#pragma once
#include <optional>
#include <span>

namespace tollvane {

// When the chunk loop cuts: at a pause once 15 s are buffered, and at 28 s whatever is said.
struct ChunkBoundaryPlan {
    enum class Reason { speechPause, hardCeiling };
    static constexpr double pauseAfterSeconds = 15;
    static constexpr double ceilingSeconds = 28;
    static constexpr int quietFrames = 3;
    // A pause of the whole conversation, both lanes quiet, cuts already after this: the drains keep up with the
    // meeting, so a stop has only the last seconds left to decode, and no lane is cut inside a word.
    static constexpr double conversationPauseAfterSeconds = 4;

    static std::optional<Reason> decide(double bufferedSeconds, std::span<const bool> recentSpeechFrames);
    // `decide`, or a cut at a pause of both lanes once conversationPauseAfterSeconds are buffered and someone spoke
    // since the last cut (the speech frames, which start afresh at every cut, or `systemSpokeSinceCut`). No system
    // frames: a meeting without the system lane, whose pauses are the microphone's.
    static std::optional<Reason> decide(double bufferedSeconds, std::span<const bool> recentSpeechFrames,
        std::span<const bool> recentSystemSpeechFrames, bool systemSpokeSinceCut);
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
