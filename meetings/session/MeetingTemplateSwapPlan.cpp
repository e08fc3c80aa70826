#include "meetings/session/MeetingTemplateSwapPlan.h"

namespace tollvane {

std::optional<MeetingTemplateSwapPlan::Reason> MeetingTemplateSwapPlan::refusal(
    MeetingState state, const std::optional<QString>& activeID, const std::optional<QString>& requestedID)
{
    switch (state) {
    case MeetingState::recording:
    case MeetingState::paused:
        return activeID == requestedID ? std::optional<Reason>(Reason::unchanged) : std::nullopt;
    case MeetingState::transcribing:
    case MeetingState::structuring:
    case MeetingState::saved:
    case MeetingState::failed:
        return Reason::finalizing;
    case MeetingState::idle:
        break;
    }
    return Reason::notCapturing;
}

QString MeetingTemplateSwapPlan::name(Reason reason)
{
    switch (reason) {
    case Reason::notCapturing:
        return QStringLiteral("notCapturing");
    case Reason::finalizing:
        return QStringLiteral("finalizing");
    case Reason::unchanged:
        break;
    }
    return QStringLiteral("unchanged");
}

} // namespace tollvane
