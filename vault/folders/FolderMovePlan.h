#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Whether a folder may go under another parent (or to the top level), and its new identity. Pure.
struct FolderMovePlan {
    enum class Case { move, emptySource, cycle, collision, tooDeep, protectedFolder, parentCannotHost, unchanged };
    Case kind = Case::emptySource;
    QString from;
    QString to;
    bool operator==(const FolderMovePlan&) const = default;

    static FolderMovePlan plan(
        const QString& source, const std::optional<QString>& destinationParent, const QStringList& existing);
};

// How the notebook registrations follow a folder move.
struct FolderReparentRegistration {
    enum class Case { renameRegistered, registerNew, none };
    Case kind = Case::none;
    QString from;
    QString to; // renameRegistered: the new identity; registerNew: the identity to register
    bool operator==(const FolderReparentRegistration&) const = default;

    static FolderReparentRegistration decide(
        const QString& from, const QString& to, const QStringList& registeredNames);
};

} // namespace tollvane
