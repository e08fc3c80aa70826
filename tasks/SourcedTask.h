#pragma once
#include "tasks/ActionItem.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// One action item found on a checkbox line of a note. `id` holds the line's index in the body, so it moves when
// lines are inserted above; edits address a task by `checkboxOrdinal` and `rawLine` instead.
struct SourcedTask {
    QString id; // source path, "#", line index within the body
    QString text; // the parsed text, then " #tag" for each tag
    TaskPriority priority = TaskPriority::normal;
    QString sourceTitle;
    QString sourceFolder;
    QString sourcePath;
    std::optional<QDateTime> due;
    int checkboxOrdinal = -1; // -1 for a cancelled task
    QString rawLine; // the line exactly as it stands in the note
    std::optional<QString> owner;
    ActionItem::OwnerConfidence ownerConfidence = ActionItem::OwnerConfidence::high;
    std::optional<QString> doneOn;
    bool cancelled = false;

    bool operator==(const SourcedTask&) const = default;
};

} // namespace tollvane
