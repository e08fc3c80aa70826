#include "meetings/session/MeetingControllerFigures.h"

#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingIdlePlan.h"

namespace tollvane {

MeetingControllerFigures MeetingControllerFigures::read(const MeetingRecorder& recorder)
{
    MeetingControllerFigures figures;
    QStringList texts;
    for (const TranscriptSegment& segment : recorder.segments()) {
        (segment.source == AudioSource::mic ? figures.micSegments : figures.systemSegments) += 1;
        texts.append(segment.text);
    }
    figures.meaningful = MeetingIdlePlan::meaningfulCount(texts);
    figures.micHealth = recorder.micHealth();
    figures.mode = recorder.captureMode();
    figures.systemTapEverPresent = recorder.systemTapEverPresent();
    figures.systemPeak = recorder.systemPeakObserved();
    figures.sessionID = recorder.sessionID();
    figures.silentLane = recorder.laneSilentWhileOtherSpeaks();
    return figures;
}

} // namespace tollvane
