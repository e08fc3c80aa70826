#pragma once
#include "speech/DecodedSegment.h"
#include <QList>

namespace tollvane {

struct TranscriptDecode {
    // Each segment's text sanitized; segments left empty are dropped. Order is kept.
    static QList<DecodedSegment> sanitized(const QList<DecodedSegment>& segments);
};

} // namespace tollvane
