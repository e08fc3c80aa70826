#pragma once
#include "meetings/attribution/TranscriptSegment.h"
#include "meetings/attribution/TranscriptTurn.h"
#include "speech/DecodedSegment.h"

#include <QList>

namespace tollvane {

// The segments of one decoded window placed on the meeting's time line; speakers are left for attribution.
struct MeetingSegmentAnchoring {
    static QList<TranscriptSegment> anchor(
        const QList<DecodedSegment>& decoded, AudioSource source, double windowStart);
};

// Both lanes' segments in one time order, grouped into alternating lane runs. Ties of equal start put the
// microphone first; segments of one lane keep their input order.
struct MeetingTurnOrder {
    struct Turn {
        AudioSource source = AudioSource::mic;
        QList<TranscriptSegment> segments;
        bool operator==(const Turn&) const = default;
    };
    static QList<TranscriptSegment> ordered(const QList<TranscriptSegment>& segments);
    static QList<Turn> turns(const QList<TranscriptSegment>& startOrdered);
    static QList<Turn> sorted(const QList<Turn>& turns);
};

// The last turns of a transcript, at least one.
struct MeetingRecentTurns {
    static QList<TranscriptTurn> select(const QList<TranscriptTurn>& turns, int maxTurns);
};

// The turns that appeared since the last refresh, by speaker and length only: the log never sees their words.
struct MeetingTurnObservability {
    struct NewTurnEvent {
        TranscriptSpeaker speaker = TranscriptSpeaker::me;
        int charCount = 0; // grapheme clusters of the turn's text
        bool operator==(const NewTurnEvent&) const = default;
    };
    static QList<NewTurnEvent> newTurns(int previousCount, const QList<TranscriptTurn>& turns);
};

} // namespace tollvane
