#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The two manual task notes a task page writes to.
enum class TaskPageKind { reminders, actionItems };

struct ManualTaskEntry {
    // The note's new text with `line` (one or more lines) appended; a missing or empty note first gets its front
    // matter with the title and the timestamp. Pure.
    static QString insertingLine(
        const QString& line, const std::optional<QString>& existing, const QString& title, const QString& createdISO);
};

} // namespace tollvane
