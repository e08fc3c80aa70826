#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

class WaylandConnection;

// The keyboard map the compositor gives its clients, asked for one thing: whether the key right Alt sits on
// types AltGr (ISO_Level3_Shift) in any of the map's layouts, as on German or French ones. A client on Wayland
// sees no other way to the user's layout; the kernel's input devices know only key codes.
struct WaylandKeymap {
    // None when the seat has no keyboard or the compositor sent no map; `error` says which.
    static std::optional<bool> rightAltIsAltGr(WaylandConnection& connection, QString* error);
    // The same of a map in xkb's text form; none when it does not compile.
    static std::optional<bool> rightAltIsAltGr(const QByteArray& keymapText);
};

} // namespace tollvane
