#pragma once
#include "tasks/ActionItem.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// One action item found on a checkbox line of a note. `id` holds the line's index in the body, so it moves when
// lines are inserted above; edits address a task by `checkboxOrdinal` and `rawLine` instead.
struct SourcedTask {
    // The strings first and the small fields last, so no padding between them: a vault's tasks are all held.
    QString id; // source path, "#", line index within the body
    QString text; // the parsed text, then " #tag" for each tag
    QString sourceTitle;
    QString sourceFolder;
    QString sourcePath;
    QString rawLine; // the line exactly as it stands in the note
    std::optional<QDateTime> due;
    std::optional<QString> owner;
    std::optional<QString> doneOn;
    int checkboxOrdinal = -1; // -1 for a cancelled task
    TaskPriority priority = TaskPriority::normal;
    ActionItem::OwnerConfidence ownerConfidence = ActionItem::OwnerConfidence::high;
    bool cancelled = false;

    bool operator==(const SourcedTask&) const = default;
};

} // namespace tollvane
