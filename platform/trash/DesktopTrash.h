#pragma once
#include "foundation/Result.h"

#include <QDateTime>
#include <QString>

namespace tollvane {

// Moving a file into the desktop's trash, where the file manager shows it and can put it back. Never a plain
// delete: when no trash can take the file, the file stays and the failure says why.
class DesktopTrash {
public:
    struct Failure {
        QString typeName; // a short identifier: "NotFound", "NoTrashFolder", "RenameError", ...
        bool operator==(const Failure&) const = default;
    };
    using Outcome = Result<QString, Failure>; // the path of the item in the trash

    virtual ~DesktopTrash() = default;
    virtual Outcome moveToTrash(const QString& path) const = 0;

    // The freedesktop trash of this machine.
    static const DesktopTrash& standard();
};

// The freedesktop.org trash: "$XDG_DATA_HOME/Trash" (default ~/.local/share/Trash) for files on the home trash's
// file system, else "$topdir/.Trash/$uid" (a sticky, non-link ".Trash" the administrator made) or
// "$topdir/.Trash-$uid" on the file's own file system. Each item goes into "files/" under a name whose
// "info/<name>.trashinfo" record was created exclusively first, so two processes never take one name. A file is
// only ever renamed, never copied across file systems. Stateless; any thread.
class FreedesktopTrash : public DesktopTrash {
public:
    Outcome moveToTrash(const QString& path) const override;

    // The home trash folder (not created).
    static QString homeTrash();
    // The record's text for an item: its path percent-encoded with "/" kept, and the local deletion time.
    static QString infoText(const QString& pathInRecord, const QDateTime& deletedAt);
};

} // namespace tollvane
