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

} // namespace tollvane
