#pragma once
#include "meetings/lane/MeetingMicHealth.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QString>
#include <optional>

namespace tollvane {

class MeetingRecorder;

// What the health poll and the end-of-meeting reports read of the recorder, in one pass on the controller's
// recorder queue.
struct MeetingControllerFigures {
    int micSegments = 0;
    int systemSegments = 0;
    int meaningful = 0; // meaningful segment texts of both lanes
    MeetingMicHealthSession micHealth;
    bool systemTapEverPresent = false;
    float systemPeak = 0;
    MeetingCaptureMode mode = MeetingCaptureMode::call;
    QString sessionID;
    std::optional<AudioSource> silentLane; // a lane silent for long while the other lane heard speech

    static MeetingControllerFigures read(const MeetingRecorder& recorder);
};

} // namespace tollvane
