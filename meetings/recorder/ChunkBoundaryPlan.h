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

    static std::optional<Reason> decide(double bufferedSeconds, std::span<const bool> recentSpeechFrames);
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
