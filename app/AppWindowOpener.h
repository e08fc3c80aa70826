#pragma once
#include <functional>

namespace tollvane {

// Opening the settings from anywhere: a process-wide action, empty until the main window is first shown.
// The action stores the request time under "settingsInWindowRequestedAt" and raises the main window, whose
// notes browser shows its settings pane for a fresh request. Main thread only.
struct AppWindowOpener {
    static void setOpenSettings(std::function<void()> action);
    // Runs the action; does nothing while none is installed.
    static void openSettings();
    static bool hasOpenSettings();
};

} // namespace tollvane
