#pragma once
#include "dictation/bar/CallSource.h"
#include "meetings/session/MeetingSession.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// The indicator's texts that depend on other values.
struct MeetingIndicatorCopy {
    // "Finishing transcription…" and "Writing your meeting note…" for the two saving states, none otherwise.
    static std::optional<QString> processingText(MeetingState state);
    static QString recordingLabel(const std::optional<QString>& sourceLabel);
    // The clock as minutes and seconds, minutes unbounded ("62:05"); a negative or non-finite total shows 00:00.
    static QString elapsed(const MeetingClock& clock, const QDateTime& now);
    static QString text(const char* key, const char* english, const char* table = "MeetingIndicator");
};

} // namespace tollvane
