#pragma once
#include "meetings/attribution/TranscriptSegment.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include <QList>

namespace tollvane {

// Numbers for the far lines a meeting's recovery finds without one (heard before the speaker model was ready, or
// decoded from the spill), from the voice prints kept beside the lines: a line takes the number of the numbered
// voice its print is nearest, when near enough to be that voice, else a voice of its own after the highest number.
// Lines are taken in time order, so a new voice's later lines join it. A line without a print stays as it is.
struct FarVoiceNumbers {
    // True when a line got a number.
    static bool number(QList<TranscriptSegment>& segments, const QList<MeetingFarVoice>& voices);
};

} // namespace tollvane
