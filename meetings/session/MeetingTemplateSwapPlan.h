#pragma once
#include "meetings/session/MeetingSession.h"

#include <QString>
#include <optional>

namespace tollvane {

// Whether the template of a running meeting may change now, and if not, why. Pure.
struct MeetingTemplateSwapPlan {
    enum class Reason { notCapturing, finalizing, unchanged };

    // Nothing when the swap is allowed.
    static std::optional<Reason> refusal(
        MeetingState state, const std::optional<QString>& activeID, const std::optional<QString>& requestedID);
    static QString name(Reason reason);
};

} // namespace tollvane
