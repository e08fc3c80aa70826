#pragma once
#include <QString>

namespace tollvane {

// Folders inside the vault are made only where the vault folder itself is. A vault folder that is gone (renamed,
// moved, on a drive not mounted) is made again by nothing but the user's own choice: a writer that made it would
// leave an empty vault where the notes were, or put notes beside a mount point. Any thread.
struct VaultRootFolder {
    // The one look at whether the vault folder is there: an existing directory (a link to one counts).
    static bool isThere(const QString& root);
    // Makes `folder` and the folders between it and `root`, one level at a time, so never `root` or anything above
    // it, even when the root goes meanwhile. True when `folder` exists as a directory afterwards; false when the
    // root is not there, `folder` does not lie inside it by its words, or a level could not be made.
    static bool make(const QString& root, const QString& folder);
    // `make` for the folder of a file inside the vault.
    static bool makeFor(const QString& root, const QString& file);
};

} // namespace tollvane
