#pragma once
#include "meetings/hooks/MeetingHookDecision.h"
#include "meetings/hooks/MeetingHookOutcome.h"

#include <QString>

namespace tollvane {

// The lines of meeting-hook.log. Each starts with the time stamp taken when the hook was decided, also for the
// outcome written later; a standard-error excerpt stands on one line (line feeds as "\n"), "(none)" when empty.
struct MeetingHookLogLine {
    static QString skipped(const QString& timestamp, const QString& sessionID, MeetingHookDecision::SkipReason reason);
    static QString outcome(const QString& timestamp, const QString& sessionID, const QString& path,
        const MeetingHookOutcome& outcome, double timeoutSeconds);
};

} // namespace tollvane
