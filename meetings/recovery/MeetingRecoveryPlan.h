#pragma once
#include "meetings/recorder/MeetingSessionMarker.h"

#include <QString>
#include <QStringList>

namespace tollvane {

// The pure decisions and log lines of meeting recovery.
namespace MeetingRecoveryPlan {

enum class MarkerAction { clear, keep };
enum class Outcome { savedStructured, savedRaw, notSaved };

// What to do with the session marker once the launch recovery salvaged `salvagedSessionIDs`.
MarkerAction markerAction(const MeetingSessionMarker::State& state, const QStringList& salvagedSessionIDs);
QString logLine(Outcome outcome, const QString& sessionID);
// The notice of a recovered meeting saved without a summary: one interrupted by a quit, or one whose note could not
// be written when it ended; with cleanup switched off it says so, as the note does.
struct Notice {
    QString title;
    QString body;
};
Notice savedWithoutSummary(bool quitDuringMeeting, bool cleanupOff);

} // namespace MeetingRecoveryPlan

} // namespace tollvane
