#include "meetings/attribution/MeetingLiveCleanup.h"

namespace tollvane {

QList<MeetingLiveCleanupLine> MeetingLiveCleanupRender::rawLines(
    const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState&, bool)
{
    QList<MeetingLiveCleanupLine> out;
    for (qsizetype i = 0; i < turns.size(); ++i)
        out.append(MeetingLiveCleanupLine {int(i), turns[i].speaker, turns[i].text(), false, i == turns.size() - 1});
    return out;
}

} // namespace tollvane
