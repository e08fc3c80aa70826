#include "meetings/scratch/MeetingScratchPad.h"

namespace tollvane {

MeetingScratchPad::AfterMeeting MeetingScratchPad::decideAfterMeeting(
    const QString& mergedText, const QString& currentText, bool noteWritten)
{
    const QString current = currentText.trimmed();
    if (current.isEmpty())
        return NothingToMerge {};
    if (!noteWritten)
        return KeepForRecovery {};
    const QString merged = mergedText.trimmed();
    const QString remainder
        = !merged.isEmpty() && current.startsWith(merged) ? current.mid(merged.size()).trimmed() : current;
    if (remainder.isEmpty())
        return Merged {};
    return KeepRemainder {remainder};
}

MeetingScratchPad::AfterMeeting MeetingScratchPad::decideAtStop(const Stop& stop)
{
    if (!stop.savePath)
        return decideAfterMeeting(stop.mergedText, stop.effectiveText, stop.noteWritten);
    if (stop.noteWritten && stop.skeletonSeeded && stop.effectiveText.trimmed().isEmpty()
        && !stop.carriedTemplate.trimmed().isEmpty())
        return CarryFilledTemplate {stop.carriedTemplate, stop.sessionID};
    const AfterMeeting decision = decideAfterMeeting(stop.mergedText, stop.effectiveText, stop.noteWritten);
    if (std::holds_alternative<Merged>(decision))
        return KeepShown {stop.shownText, stop.sessionID};
    return decision;
}

} // namespace tollvane
