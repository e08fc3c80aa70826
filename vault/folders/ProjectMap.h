#pragma once
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"

#include <QList>
#include <QString>

namespace tollvane {

// What belongs to a project hub: the notes outside "projects" whose frontmatter `project` names it, and their
// open tasks. Pure; any thread.
struct ProjectMap {
    struct Result {
        VaultDocs notes;
        QList<SourcedTask> tasks;
    };
    static Result build(const QString& project, const VaultDocs& notes);
};

} // namespace tollvane
