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

} // namespace tollvane::MeetingRecoveryPlan
