#pragma once
#include <QString>

namespace tollvane {

// Where the program keeps its own files on Linux. Each folder is created on first use by whoever writes.
struct AppPaths {
    // The application-support folder "Marrowbeck": $XDG_DATA_HOME/Marrowbeck (~/.local/share/Marrowbeck).
    static QString applicationSupportDir();
    // The folder of the application log: $XDG_STATE_HOME/Marrowbeck (~/.local/state/Marrowbeck).
    static QString logDir();
    // The folder of the preferences file: $XDG_CONFIG_HOME/Marrowbeck (~/.config/Marrowbeck).
    static QString preferencesDir();
    // The cache folder: $XDG_CACHE_HOME/Marrowbeck (~/.cache/Marrowbeck).
    static QString cacheDir();
    // The user's home folder.
    static QString homeDir();

    static constexpr const char* workingName = "Marrowbeck";
};

} // namespace tollvane
