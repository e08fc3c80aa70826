#pragma once
#include <QString>

namespace tollvane {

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
