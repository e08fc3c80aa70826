#pragma once
#include <QString>
#include <functional>

namespace tollvane {

// Takes away a folder whose notes have all been moved out, without deleting a file for good: a folder left with
// hidden files or junk (other tools' settings, a folder icon) goes to the trash whole, where the user can still
// find them; one holding nothing but empty folders is removed. A folder that is not there counts as done.
// Used by the taxonomy migration and by a notebook's deletion.
struct EmptiedFolderRemoval {
    using Trash = std::function<bool(const QString& path)>;
    static bool remove(const QString& folder, const Trash& trash);
    // Whether any file (or link) lies anywhere below the folder, hidden ones included.
    static bool holdsAnyFile(const QString& folder);
};

} // namespace tollvane
