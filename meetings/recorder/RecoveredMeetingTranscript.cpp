#include "meetings/recorder/RecoveredMeetingTranscript.h"
#include "meetings/echo/EchoSuppression.h"
#include "meetings/recorder/FarVoiceNumbers.h"
#include "meetings/recorder/MeetingPartialLine.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include "speech/TranscriptSanitizer.h"

#include <QStringList>

namespace tollvane {

RecoveredMeetingTranscript::Recovery RecoveredMeetingTranscript::recover(const QString& rawBody)
{
    if (rawBody.isEmpty())
        return {rawBody, 0};
    QStringList lines = rawBody.split(QLatin1Char('\n'));
    if (lines.constLast().isEmpty())
        lines.removeLast();
    QList<TranscriptSegment> kept;
    QList<MeetingFarVoice> voices;
    int decoded = 0;
    int skipped = 0;
    for (const QString& line : lines) {
        if (std::optional<MeetingFarVoice> voice = MeetingPartialLine::decodeVoice(line)) {
            voices.append(std::move(*voice));
            continue;
        }
        std::optional<TranscriptSegment> segment = MeetingPartialLine::decode(line);
        if (!segment) {
            ++skipped;
            continue;
        }
        ++decoded;
        segment->text = TranscriptSanitizer::clean(segment->text);
        if (!segment->text.isEmpty())
            kept.append(*segment);
    }
    if (decoded == 0)
        return {rawBody, 0};
    // The far lines get the numbers their voices have, as the checkpoint's would.
    FarVoiceNumbers::number(kept, voices);
    // The partial file holds each lane as it was decoded, so a microphone line may still repeat the other side.
    return {MeetingTranscriptLines::render(EchoSuppression::suppress(kept)), skipped};
}

} // namespace tollvane
