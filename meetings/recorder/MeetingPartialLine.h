#pragma once
#include "meetings/attribution/TranscriptSegment.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include <QString>
#include <optional>

namespace tollvane {

// One line of a meeting's partial transcript file: "rdseg1", the lane, start, end and text joined by U+0001; after a
// far line, "rdvoice1", its start, end and voice print (Base64 of little-endian 32-bit floats), so that a recovery
// from the partial alone numbers the far voices as the checkpoint would.
struct MeetingPartialLine {
    static constexpr QChar separator {0x0001};

    // The text's line breaks and separators are written as spaces: a decoded text holding either would split
    // the record or add fields, and recovery would then mistake it for a damaged line.
    static QString encode(const TranscriptSegment& segment);
    // Nothing unless the line has exactly five fields, the tag, a known lane and two numbers.
    static std::optional<TranscriptSegment> decode(const QString& line);
    static QString encodeVoice(const MeetingFarVoice& voice);
    // Nothing unless the line has exactly four fields, the tag, two numbers and a print of whole floats.
    static std::optional<MeetingFarVoice> decodeVoice(const QString& line);
    // The shortest decimal text that reads back as the same double, always with a fraction or exponent ("14.0").
    static QString formatSeconds(double seconds);
};

} // namespace tollvane
