// Open tasks as a scan would give them, for the tests of the task views and the task model.
#pragma once
#include "tasks/SourcedTask.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <optional>

namespace tollvane::test {

// An open task of the note "/v/<folder>/<id up to '#'>.md", its text and line named after its id.
inline SourcedTask sourcedTask(const QString& id, std::optional<QDateTime> due = std::nullopt,
    const QString& folder = QStringLiteral("meetings"), TaskPriority priority = TaskPriority::normal)
{
    SourcedTask t;
    t.id = id;
    t.text = id;
    t.rawLine = QStringLiteral("- [ ] ") + id;
    t.due = std::move(due);
    t.sourceFolder = folder;
    t.sourcePath = QStringLiteral("/v/") + folder + u'/' + id.section(u'#', 0, 0) + QStringLiteral(".md");
    t.priority = priority;
    return t;
}

inline QStringList taskIDs(const QList<SourcedTask>& tasks)
{
    QStringList out;
    for (const SourcedTask& t : tasks)
        out << t.id;
    return out;
}

} // namespace tollvane::test
