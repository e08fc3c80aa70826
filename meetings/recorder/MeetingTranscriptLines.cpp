#include "meetings/recorder/MeetingTranscriptLines.h"
#include "meetings/attribution/MeetingTurnOrder.h"

#include <QStringList>

namespace tollvane {

QString MeetingTranscriptLines::label(const TranscriptSegment& segment)
{
    if (segment.source == AudioSource::mic)
        return QStringLiteral("Me");
    if (segment.speakerName) {
        const QString trimmed = segment.speakerName->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (segment.speakerIndex)
        return QStringLiteral("Speaker %1").arg(*segment.speakerIndex);
    return QStringLiteral("Them");
}

QList<QList<TranscriptSegment>> MeetingTranscriptLines::runs(const QList<TranscriptSegment>& segments)
{
    // A lane's run splits where its label changes: two remote voices in a row are two lines.
    QList<QList<TranscriptSegment>> out;
    for (const MeetingTurnOrder::Turn& turn : MeetingTurnOrder::turns(MeetingTurnOrder::ordered(segments))) {
        QString open;
        for (const TranscriptSegment& segment : turn.segments) {
            const QString name = label(segment);
            if (out.isEmpty() || open.isEmpty() || name != open)
                out.append(QList<TranscriptSegment> {});
            open = name;
            out.last().append(segment);
        }
    }
    return out;
}

QString MeetingTranscriptLines::render(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    Q_UNUSED(mode); // both modes label the lanes; in person only the microphone lane records
    QStringList out;
    for (const QList<TranscriptSegment>& run : runs(segments)) {
        QStringList texts;
        for (const TranscriptSegment& segment : run)
            texts.append(segment.text);
        out.append(label(run.first()) + QStringLiteral(": ") + texts.join(QLatin1Char(' ')));
    }
    return out.join(QLatin1Char('\n'));
}

QList<std::optional<double>> MeetingTranscriptLines::lineStarts(
    const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    Q_UNUSED(mode);
    QList<std::optional<double>> out;
    for (const QList<TranscriptSegment>& run : runs(segments))
        out.append(run.first().start);
    return out;
}

} // namespace tollvane
