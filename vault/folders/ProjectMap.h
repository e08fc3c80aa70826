#pragma once
#include "vault/SourcedTask.h"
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

// The destinations of the main window's navigation.
struct ProjectLayout {
    struct NavKind {
        enum class Case {
            folder,
            home,
            all,
            chat,
            reminders,
            actionItems,
            newNote,
            graph,
            secondBrain,
            phoneNotes,
            tag,
            help,
            settings
        };
        Case kind = Case::home;
        QString folder; // folder: its identity, compared exactly
        bool operator==(const NavKind&) const = default;
        static NavKind ofFolder(QString identity) { return {Case::folder, std::move(identity)}; }
        static NavKind of(Case c) { return {c, {}}; }
    };
};

} // namespace tollvane
