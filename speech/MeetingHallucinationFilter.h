#pragma once
#include "speech/DecodedSegment.h"
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <span>

namespace tollvane {

class MeetingSegmentChecks;

// Stock phrases a recognizer invents at a chunk cut over inaudible audio.
struct MeetingFillerKillList {
    static const QSet<QString>& phrases();
    // Lower-cased, trimmed, one final period removed ("Thank you." -> "thank you"; "." stays).
    static QString normalize(const QString& text);
};

// Drops segments a recognizer is known to invent: low confidence over silence, repetition loops,
// and filler phrases at a chunk that was cut at its length ceiling over inaudible audio.
struct MeetingHallucinationFilter {
    enum class Rule { lowConfidence, fillerAtHardCut, fillerKeptAudible, repetitionLoop };

    struct Suppressed {
        DecodedSegment segment;
        Rule rule;
        friend bool operator==(const Suppressed&, const Suppressed&) = default;
    };

    struct Outcome {
        QList<DecodedSegment> kept;
        QList<Suppressed> suppressed;
        QList<DecodedSegment> keptFillers; // also in kept
    };

    // samples: the chunk's samples that the segment times refer to, when the caller has them.
    static Outcome apply(const QList<DecodedSegment>& segments, bool chunkWasHardCut,
        std::optional<std::span<const float>> samples, float sampleRate, const MeetingSegmentChecks& checks);

    static QString toRaw(Rule rule);
    static std::optional<Rule> ruleFromRaw(const QString& raw);
};

} // namespace tollvane
