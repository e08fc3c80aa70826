#include "meetings/recorder/RecorderSegmentChecks.h"
#include "meetings/lane/SegmentSpanEnergy.h"
#include "meetings/recorder/MeetingRepeatLoopGuard.h"

namespace tollvane {

QStringList RecorderSegmentChecks::repeatLoopTokens(const QString& text) const
{
    return MeetingRepeatLoopGuard::tokens(text);
}

double RecorderSegmentChecks::maxRepeatCoverage(const QStringList& tokens) const
{
    return MeetingRepeatLoopGuard::maxRepeatCoverage(tokens);
}

bool RecorderSegmentChecks::hasAudibleSpeech(
    std::span<const float> samples, double start, double end, double sampleRate) const
{
    return SegmentSpanEnergy::hasAudibleSpeech(samples, float(start), float(end), float(sampleRate));
}

} // namespace tollvane
