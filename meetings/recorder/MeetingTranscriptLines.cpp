#include "meetings/recorder/MeetingTranscriptLines.h"
#include "meetings/attribution/MeetingTurnOrder.h"

#include <QStringList>

namespace tollvane {

QString MeetingTranscriptLines::render(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    Q_UNUSED(mode); // both modes label the lanes; in person only the microphone lane records
    QStringList out;
    for (const MeetingTurnOrder::Turn& turn : MeetingTurnOrder::turns(MeetingTurnOrder::ordered(segments))) {
        QStringList texts;
        for (const TranscriptSegment& segment : turn.segments)
            texts.append(segment.text);
        out.append((turn.source == AudioSource::mic ? QStringLiteral("Me: ") : QStringLiteral("Them: "))
            + texts.join(QLatin1Char(' ')));
    }
    return out.join(QLatin1Char('\n'));
}

QList<std::optional<double>> MeetingTranscriptLines::lineStarts(
    const QList<TranscriptSegment>& segments, MeetingCaptureMode mode)
{
    Q_UNUSED(mode);
    QList<std::optional<double>> out;
    for (const MeetingTurnOrder::Turn& turn : MeetingTurnOrder::turns(MeetingTurnOrder::ordered(segments)))
        out.append(turn.segments.isEmpty() ? std::nullopt : std::optional<double>(turn.segments.first().start));
    return out;
}

} // namespace tollvane
