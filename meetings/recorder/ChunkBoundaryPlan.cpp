#include "meetings/recorder/ChunkBoundaryPlan.h"

#include <algorithm>

namespace tollvane {

namespace {
bool endsQuiet(std::span<const bool> frames, int count = ChunkBoundaryPlan::quietFrames)
{
    if (frames.size() < size_t(count))
        return false;
    const auto last = frames.last(size_t(count));
    return std::none_of(last.begin(), last.end(), [](bool speech) { return speech; });
}
} // namespace

std::optional<ChunkBoundaryPlan::Reason> ChunkBoundaryPlan::decide(
    double bufferedSeconds, std::span<const bool> recentSpeechFrames, const Lanes& lanes)
{
    if (const std::optional<Reason> cut = decide(bufferedSeconds, recentSpeechFrames))
        return cut;
    const bool spoken = lanes.systemSpoke
        || std::any_of(recentSpeechFrames.begin(), recentSpeechFrames.end(), [](bool speech) { return speech; });
    const bool ownVoice = !lanes.systemSpoke || lanes.micLevel >= ownVoiceShare * lanes.systemLevel;
    if (spoken && ownVoice && bufferedSeconds >= conversationPauseAfterSeconds && endsQuiet(recentSpeechFrames)
        && (lanes.systemFrames.empty() || endsQuiet(lanes.systemFrames, systemQuietFrames)))
        return Reason::speechPause;
    return std::nullopt;
}

std::optional<ChunkBoundaryPlan::Reason> ChunkBoundaryPlan::decide(
    double bufferedSeconds, std::span<const bool> recentSpeechFrames)
{
    if (!(bufferedSeconds < ceilingSeconds))
        return Reason::hardCeiling;
    if (bufferedSeconds >= pauseAfterSeconds && endsQuiet(recentSpeechFrames))
        return Reason::speechPause;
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
