#include "meetings/recorder/MeetingKlavonTranscribe.h"

#include "speech/KlavonInProcessEngine.h"
#include "speech/TranscriptDecode.h"

#include <algorithm>

namespace tollvane {

QList<DecodedSegment> MeetingKlavonTranscribe::transcribe(const std::vector<float>& samples, TranscriptionEngine engine,
    bool chunkWasHardCut, const QString& label, const Steps& steps, const MeetingSegmentChecks& checks)
{
    if (engine == TranscriptionEngine::whisper)
        return steps.whisper();
    const SilenceGate::Plan plan = steps.gate(samples);
    if (!plan.hasSpeech) {
        steps.log(QStringLiteral("transcribe(%1): no speech in %2 samples, skipping the Klavon-2 decode")
                      .arg(label)
                      .arg(samples.size()));
        return {};
    }
    const long long count = (long long)samples.size();
    const long long lo = std::clamp(plan.lead, 0LL, count);
    const long long hi = std::max(lo, std::min(plan.end, count));
    const std::vector<float> slice(samples.begin() + lo, samples.begin() + hi);
    const std::optional<QString> text = steps.klavon(slice);
    if (!text)
        return steps.whisper();
    Outcome outcome = segments(*text, slice, chunkWasHardCut, checks);
    for (const MeetingHallucinationFilter::Rule rule : outcome.suppressed)
        steps.log(QStringLiteral("transcribe(%1): suppressed klavon segment (%2)")
                      .arg(label, MeetingHallucinationFilter::toRaw(rule)));
    // Timed from the window's first sample, as the recognizer's segments are.
    for (DecodedSegment& segment : outcome.segments) {
        segment.start += float(double(lo) / 16000.0);
        segment.end += float(double(lo) / 16000.0);
    }
    return outcome.segments;
}

MeetingKlavonTranscribe::Outcome MeetingKlavonTranscribe::segments(
    const QString& text, const std::vector<float>& slice, bool chunkWasHardCut, const MeetingSegmentChecks& checks)
{
    DecodedSegment one;
    one.text = text.trimmed();
    one.start = 0;
    one.end = float(double(slice.size()) / 16000.0);
    const QList<DecodedSegment> sanitized = TranscriptDecode::sanitized({one});
    const MeetingHallucinationFilter::Outcome filtered = MeetingHallucinationFilter::apply(
        sanitized, chunkWasHardCut, std::span<const float>(slice), 16000.0f, checks);
    Outcome outcome;
    outcome.segments = filtered.kept;
    for (const MeetingHallucinationFilter::Suppressed& s : filtered.suppressed)
        outcome.suppressed.append(s.rule);
    return outcome;
}

QList<DecodedSegment> MeetingDecodeRoute::segments(
    const std::vector<float>& samples, MeetingAudioPath path, bool chunkWasHardCut, const QString& label) const
{
    const auto write = [this](const QString& line) {
        if (log)
            log(line);
    };
    MeetingKlavonTranscribe::Steps steps;
    steps.gate = [&](const std::vector<float>& s) { return transcriber->meetingSpeechPlan(s, path); };
    steps.klavon = [&](const std::vector<float>& slice) -> std::optional<QString> {
        if (!klavonEngine)
            return std::nullopt;
        // A failed attempt writes the engine's own fallback line.
        return klavonEngine->transcribe(slice, KlavonInProcessEngine::Caller::meeting);
    };
    steps.whisper = [&] {
        if (meetingEngine == TranscriptionEngine::klavon && klavonEngine && meetingModel
            && transcriber->residentModel() != meetingModel)
            transcriber->ensureLoaded(*meetingModel);
        return transcriber->transcribeSegments(samples, path, chunkWasHardCut, label, provisional);
    };
    steps.log = write;
    const TranscriptionEngine engine = klavonEngine ? meetingEngine : TranscriptionEngine::whisper;
    return MeetingKlavonTranscribe::transcribe(samples, engine, chunkWasHardCut, label, steps, *checks);
}

} // namespace tollvane
