#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct wl_keyboard;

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

// The compositor's keyboard map followed for as long as this lives: `changed` runs with whether right Alt types
// AltGr in each map the compositor sends (the first before open returns, where the seat has a keyboard), as it does
// when the user switches layouts or another keyboard with another map takes over. Main thread only.
class WaylandKeymapWatch {
public:
    // Nothing when no compositor answers; `error` says why.
    static std::unique_ptr<WaylandKeymapWatch> open(std::function<void(bool altGr)> changed, QString* error);
    ~WaylandKeymapWatch();

private:
    WaylandKeymapWatch() = default;
    // The seat's keyboard, once it has one (a keyboard plugged in, a virtual one made).
    void followSeat();
    static void keymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
    std::unique_ptr<WaylandConnection> m_connection;
    wl_keyboard* m_keyboard = nullptr;
    std::function<void(bool)> m_changed;
};

} // namespace tollvane
