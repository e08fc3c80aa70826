#pragma once
#include "speech/MeetingSegmentChecks.h"

namespace tollvane {

// The meeting audio checks the hallucination filter asks for: the repeat-loop guard and the segment's own energy.
class RecorderSegmentChecks final : public MeetingSegmentChecks {
public:
    QStringList repeatLoopTokens(const QString& text) const override;
    double maxRepeatCoverage(const QStringList& tokens) const override;
    bool hasAudibleSpeech(std::span<const float> samples, double start, double end, double sampleRate) const override;
};

} // namespace tollvane
