#pragma once
#include "meetings/attribution/AudioSource.h"

#include <QString>
#include <optional>

namespace tollvane {

// One transcribed segment of a meeting, placed on the meeting's time line. A plain value: the recorder makes
// them (through MeetingSegmentAnchoring, speakers absent), the diarizer's number lands in `speakerIndex` (the
// recorder clears `speakerName` when it sets one), and the transcript builder orders them with MeetingTurnOrder.
struct TranscriptSegment {
    AudioSource source = AudioSource::mic;
    double start = 0; // seconds from the meeting's start
    double end = 0;
    QString text;
    std::optional<int> speakerIndex; // the numbered remote speaker
    std::optional<QString> speakerName;

    bool operator==(const TranscriptSegment&) const = default;
};

} // namespace tollvane
