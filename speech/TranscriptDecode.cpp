#include "speech/TranscriptDecode.h"

#include "speech/TranscriptSanitizer.h"

namespace tollvane {

QList<DecodedSegment> TranscriptDecode::sanitized(const QList<DecodedSegment>& segments)
{
    QList<DecodedSegment> out;
    out.reserve(segments.size());
    for (const DecodedSegment& segment : segments) {
        const QString text = TranscriptSanitizer::clean(segment.text);
        if (text.isEmpty())
            continue;
        DecodedSegment kept = segment;
        kept.text = text;
        out.append(kept);
    }
    return out;
}

} // namespace tollvane
