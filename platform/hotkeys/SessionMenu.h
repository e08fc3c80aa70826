#pragma once
#include <QString>

namespace tollvane {

// Where this session shows Tollvane's menu (Start Dictation, Copy Last Dictation): the tray icon's menu where a
// tray host runs (a StatusNotifier host on D-Bus, or an X11 system tray), else the main window's Tollvane menu, as
// on GNOME. Messages that send the user to the menu name the one that is there.
struct SessionMenu {
    static bool trayAvailable();
    // "the tray menu" or "the window's Tollvane menu".
    static QString place();
};

} // namespace tollvane
