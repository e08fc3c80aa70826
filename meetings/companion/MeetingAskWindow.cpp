#include "meetings/companion/MeetingAskWindow.h"

#include "meetings/attribution/TranscriptText.h"
#include "meetings/attribution/TranscriptTurns.h"

namespace tollvane {

namespace {

qsizetype plainChars(const QList<TranscriptTurn>& turns)
{
    return TranscriptText::graphemeCount(TranscriptTurns::plainText(turns));
}

} // namespace

QList<TranscriptTurn> MeetingAskWindow::fit(const QList<TranscriptTurn>& turns, int budget)
{
    QList<TranscriptTurn> kept = turns;
    while (kept.size() > 1 && plainChars(kept) > budget)
        kept.removeFirst();
    if (kept.size() == 1 && plainChars(kept) > budget)
        kept.first() = truncatedToFit(kept.first(), budget);
    return kept;
}

TranscriptTurn MeetingAskWindow::truncatedToFit(const TranscriptTurn& turn, int budget)
{
    TranscriptTurn current = turn;
    while (plainChars({current}) > budget) {
        const QString joined = current.text();
        if (joined.isEmpty())
            break;
        const QList<qsizetype> bounds = TranscriptText::graphemeBoundaries(joined);
        const qsizetype n = bounds.size() - 1;
        const qsizetype drop = n == 1 ? 1 : n / 2;
        TranscriptTurn cut;
        cut.speaker = current.speaker;
        cut.lines = {joined.mid(bounds.at(drop))};
        current = cut;
    }
    return current;
}

} // namespace tollvane
