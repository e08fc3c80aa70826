#pragma once
#include <QString>
#include <QStringList>
#include <span>

namespace tollvane {

// What the meeting hallucination filter asks of the meeting audio code: the repeat-loop guard and
// the audible-speech test. The meeting recorder supplies the implementation.
class MeetingSegmentChecks {
public:
    virtual ~MeetingSegmentChecks() = default;
    // The text lower-cased and split into words, trimmed of surrounding punctuation.
    virtual QStringList repeatLoopTokens(const QString& text) const = 0;
    // The share of tokens covered by one short phrase repeated back to back; 0 when none.
    virtual double maxRepeatCoverage(const QStringList& tokens) const = 0;
    // Whether the samples between start and end seconds hold audible speech.
    virtual bool hasAudibleSpeech(
        std::span<const float> samples, double start, double end, double sampleRate) const = 0;
};

} // namespace tollvane
