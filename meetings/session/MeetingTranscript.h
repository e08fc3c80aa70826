#pragma once
#include "meetings/attribution/TranscriptSegment.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// One transcript line per segment, in spoken order: "Me: ", the trimmed speaker name, "Speaker " and its number, or "Them: " before the
// text of a call; the bare text in person. The text itself is never trimmed or escaped.
struct MeetingTranscript {
    static QStringList lines(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode);
    // The start of the segment behind each line of lines(), index for index.
    static QList<std::optional<double>> lineStarts(const QList<TranscriptSegment>& segments, MeetingCaptureMode mode);
};

// A long transcript cut into windows of whole lines, each at most maxChars characters (grapheme clusters) except a
// single longer line, which stands alone uncut. An empty line that would open a window is dropped.
struct TranscriptWindows {
    static QStringList split(const QString& text, int maxChars);
};

} // namespace tollvane
