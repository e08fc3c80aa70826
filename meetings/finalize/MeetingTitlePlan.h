#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The title of a meeting note: a calendar event's title, else the model's own unless it is just "Meeting", else
// the call window's title, else "Meeting". Pure.
struct MeetingTitlePlan {
    static QString decide(const QString& llmTitle, const std::optional<QString>& windowTitle,
        const std::optional<QString>& calendarTitle);
};

} // namespace tollvane
