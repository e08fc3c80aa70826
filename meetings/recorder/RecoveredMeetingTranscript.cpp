#include "meetings/recorder/RecoveredMeetingTranscript.h"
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
    int decoded = 0;
    int skipped = 0;
    for (const QString& line : lines) {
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
    // Text echo suppression across the lanes joins here once the system lane records.
    return {MeetingTranscriptLines::render(kept), skipped};
}

} // namespace tollvane
