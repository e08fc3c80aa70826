#pragma once
#include "tasks/ActionItem.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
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

// The one-line quick-add field: "@name" sets the owner (lower-cased), "!day" the due day ("today", "tomorrow", a
// weekday word, or a yyyy-MM-dd day); the first of each counts, later ones stay in the text. The calendar is the
// Gregorian one in `zone`. Pure.
struct QuickAddParse {
    static const QHash<QString, int>& weekdays(); // word -> weekday, Sunday 1
    static std::optional<ActionItem> parse(const QString& text, const QDateTime& today, const QTimeZone& zone);
    static std::optional<QString> date(const QString& token, const QDateTime& today, const QTimeZone& zone);
};

} // namespace tollvane
