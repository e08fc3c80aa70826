#include "meetings/recovery/MeetingRecoveryPlan.h"

namespace tollvane::MeetingRecoveryPlan {

MarkerAction markerAction(const MeetingSessionMarker::State& state, const QStringList& salvagedSessionIDs)
{
    using Case = MeetingSessionMarker::State::Case;
    switch (state.kind) {
    case Case::absent:
        return MarkerAction::keep;
    case Case::stale:
        return MarkerAction::clear;
    case Case::present:
        return !state.sessionID.isEmpty() && salvagedSessionIDs.contains(state.sessionID) ? MarkerAction::clear
                                                                                           : MarkerAction::keep;
    }
    return MarkerAction::keep;
}

QString logLine(Outcome outcome, const QString& sessionID)
{
    QString text;
    switch (outcome) {
    case Outcome::savedStructured:
        text = QStringLiteral(" saved STRUCTURED");
        break;
    case Outcome::savedRaw:
        text = QStringLiteral(" saved RAW (no summary)");
        break;
    case Outcome::notSaved:
        text = QStringLiteral(" not saved, keeping partial for retry");
        break;
    }
    return QStringLiteral("recovery: meeting ") + sessionID + text;
}

Notice savedWithoutSummary(bool quitDuringMeeting, bool cleanupOff)
{
    const QString saved = QStringLiteral(" The full transcript was saved to your vault.");
    if (quitDuringMeeting)
        return {QStringLiteral("Recovered meeting saved without a summary"),
            (cleanupOff ? QStringLiteral("Tollvane recovered a meeting that was interrupted. Cleanup is switched off "
                                         "in Settings, so Tollvane didn't summarize it.")
                        : QStringLiteral("Tollvane recovered a meeting that was interrupted, but could not summarize "
                                         "it."))
                + saved};
    return {QStringLiteral("Meeting saved without a summary"),
        (cleanupOff ? QStringLiteral("A meeting's note couldn't be written when it ended. It has been saved now; "
                                     "cleanup is switched off in Settings, so Tollvane didn't summarize it.")
                    : QStringLiteral("A meeting's note couldn't be written when it ended. It has been saved now, but "
                                     "Tollvane couldn't summarize it."))
            + saved};
}

} // namespace tollvane::MeetingRecoveryPlan
