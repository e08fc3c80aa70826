#include "meetings/hooks/MeetingTranscriptHooks.h"
#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "reader/NoteFind.h"
#include "vault/folders/ProvenanceMarker.h"
#include "vault/notes/NoteOpenBreadcrumb.h"

#include <limits>

namespace tollvane {

namespace {

QList<ProvenanceMarker::Turn> provenanceTurns(const QString& transcript)
{
    QList<ProvenanceMarker::Turn> out;
    for (const TranscriptTurn& t : TranscriptTurns::parse(transcript)) {
        ProvenanceMarker::Turn turn;
        turn.isMe = t.speaker == TranscriptSpeaker::me;
        // A number too large for the marker's turn type reads as the other side without a number.
        if (t.speakerIndex && *t.speakerIndex <= std::numeric_limits<int>::max())
            turn.speakerIndex = int(*t.speakerIndex);
        turn.lines = t.lines;
        turn.sequence = t.sequence;
        out.append(turn);
    }
    return out;
}

} // namespace

QList<QStringList> MeetingTranscriptHooks::findBlocks(const QString& transcript)
{
    QList<QStringList> out;
    const QList<TranscriptTurn> turns = TranscriptTurns::parse(transcript);
    for (const TranscriptTurn& block : TranscriptBlocks::group(turns, TranscriptBlocks::maxBlockLength, false))
        out.append(block.lines);
    return out;
}

bool MeetingTranscriptHooks::transcriptHasTurns(const QString& transcript)
{
    const QList<TranscriptTurn> turns = TranscriptTurns::parse(transcript);
    return !TranscriptBlocks::group(turns, TranscriptBlocks::maxBlockLength, false).isEmpty();
}

void MeetingTranscriptHooks::install()
{
    ReaderFindBlocks::setTranscriptGrouping(&findBlocks);
    NoteOpenBreadcrumb::setTranscriptHasTurns(&transcriptHasTurns);
    ProvenanceMarker::setTurnParser(&provenanceTurns);
}

} // namespace tollvane
