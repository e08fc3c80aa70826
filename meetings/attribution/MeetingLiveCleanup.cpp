#include "meetings/attribution/MeetingLiveCleanup.h"

#include <QStringList>

namespace tollvane {

QList<MeetingLiveCleanupLine> MeetingLiveCleanupRender::rawLines(
    const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState&, bool)
{
    QList<MeetingLiveCleanupLine> out;
    for (qsizetype i = 0; i < turns.size(); ++i)
        out.append(MeetingLiveCleanupLine {int(i), turns[i].speaker, turns[i].text(), false, i == turns.size() - 1});
    return out;
}

QList<MeetingLiveCleanupLine> MeetingLiveCleanupRender::lines(
    const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled)
{
    QList<MeetingLiveCleanupLine> out;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const bool tail = i == turns.size() - 1;
        const QString raw = turns[i].text();
        MeetingLiveCleanupLine line {int(i), turns[i].speaker, raw, cleanupEnabled, tail};
        const auto entry = state.entries.constFind(int(i));
        if (!tail && entry != state.entries.constEnd() && entry->rawText == raw
            && entry->status.kind == MeetingLiveCleanupStatus::Kind::cleaned) {
            line.text = entry->status.cleanedText;
            line.isCleaning = false;
        }
        out.append(line);
    }
    return out;
}

MeetingLiveCleanupController& MeetingLiveCleanupController::shared()
{
    static MeetingLiveCleanupController* controller = new MeetingLiveCleanupController; // lives for the process
    return *controller;
}

void MeetingLiveCleanupController::reset()
{
    m_state = {};
    emit stateChanged();
}

QString MeetingWhatDidIMiss::recentTranscriptText(const QList<TranscriptTurn>& turns)
{
    QStringList out;
    for (const TranscriptTurn& turn : turns) {
        const QString label = turn.speaker == TranscriptSpeaker::me ? QStringLiteral("Me")
            : turn.speakerIndex ? QStringLiteral("Speaker %1").arg(*turn.speakerIndex)
                                : QStringLiteral("Them");
        for (const QString& line : turn.lines)
            out.append(label + QStringLiteral(": ") + line);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace tollvane
