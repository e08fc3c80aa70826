#pragma once
#include <QString>

class QFileDevice;

namespace tollvane {

// The program's own data, state, config and cache files hold dictations, audio, logs and settings: they are the
// user's alone, folders 0700 and files 0600, whatever the umask. Notes in the vault are not these (they follow the
// user's umask). Callable from any thread.
struct PrivateFiles {
    // Creates the folder, then takes the group's and others' rights from it (0700), and from every folder between it
    // and the application root it lies in (AppPaths), that root included.
    static bool ensureFolder(const QString& path);
    // Takes the group's and others' rights from an open file (0600), before anything is written into it.
    static bool restrict(QFileDevice& file);
    // The same for a file by its path (one written by a library that opens it itself).
    static bool restrict(const QString& path);
};

} // namespace tollvane
