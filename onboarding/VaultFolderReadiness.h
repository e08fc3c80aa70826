#pragma once
#include <QString>

namespace tollvane {

// Whether a typed vault folder can be used: it resolves to a root (blank gives none, "~" is the home folder) that
// exists and is a directory. The flow never creates the folder. Reads the file's metadata only.
struct VaultFolderReadiness {
    static bool ready(const QString& rawPath);
    // The not-found hint shows for a path that is not blank and not ready.
    static bool hintShown(const QString& rawPath);
};

} // namespace tollvane
