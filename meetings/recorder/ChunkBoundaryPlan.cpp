#include "meetings/recorder/ChunkBoundaryPlan.h"

#include <algorithm>

namespace tollvane {

std::optional<ChunkBoundaryPlan::Reason> ChunkBoundaryPlan::decide(
    double bufferedSeconds, std::span<const bool> recentSpeechFrames)
{
    if (!(bufferedSeconds < ceilingSeconds))
        return Reason::hardCeiling;
    if (bufferedSeconds >= pauseAfterSeconds && recentSpeechFrames.size() >= size_t(quietFrames)) {
        const auto last = recentSpeechFrames.last(quietFrames);
        if (std::none_of(last.begin(), last.end(), [](bool speech) { return speech; }))
            return Reason::speechPause;
    }
    return std::nullopt;
}

const char* ChunkBoundaryPlan::name(Reason reason)
{
    return reason == Reason::speechPause ? "speechPause" : "hardCeiling";
}

DecodeSchedulePlan::Order DecodeSchedulePlan::order(
    bool micHasSamples, bool systemHasSamples, bool micPreviewInFlight, int chunkEpoch)
{
    constexpr Order micFirst {Stream::mic, Stream::system};
    constexpr Order systemFirst {Stream::system, Stream::mic};
    if (micHasSamples && systemHasSamples)
        return micPreviewInFlight || chunkEpoch % 2 != 0 ? systemFirst : micFirst;
    return !micHasSamples && systemHasSamples ? systemFirst : micFirst;
}

} // namespace tollvane
