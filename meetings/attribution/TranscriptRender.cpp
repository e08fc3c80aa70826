#include "meetings/attribution/TranscriptRender.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/attribution/TranscriptTurns.h"

namespace tollvane {

QString TranscriptRender::copyText(const QString& noteBody)
{
    const auto sections = MeetingTranscriptSplit::sections(noteBody);
    if (!sections)
        return noteBody;
    const qsizetype end = sections->rawHeadingStart.value_or(noteBody.size());
    const QString section = noteBody.mid(sections->transcriptStart, end - sections->transcriptStart).trimmed();
    const QList<TranscriptTurn> turns = TranscriptTurns::parse(section);
    if (turns.isEmpty())
        return noteBody;
    QString out = noteBody.left(sections->headingStart) + QStringLiteral("## Transcript\n\n")
        + TranscriptBlocks::copyText(TranscriptBlocks::group(turns, TranscriptBlocks::maxBlockLength, false));
    const QString rest = noteBody.mid(end);
    if (!rest.isEmpty())
        out += QStringLiteral("\n\n") + rest;
    return out;
}

} // namespace tollvane
