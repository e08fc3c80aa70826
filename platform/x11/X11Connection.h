#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace tollvane {

// One connection of our own to the X server (not Qt's), read from the main loop through a socket notifier.
// Each facility opens its own. It translates between Qt keys and the server's key codes with the server's own
// keyboard map, and names atoms.
class X11Connection {
public:
    // A Wayland session: there an X11 client sees only other X11 clients' windows and keys, so the facilities
    // report themselves unavailable instead of working on part of the desktop.
    static bool waylandSession();
    // Nothing when no X server answers at `display` (nullptr: $DISPLAY); `error` says why.
    static std::unique_ptr<X11Connection> open(const char* display, QString* error);
    ~X11Connection();

    xcb_connection_t* connection() const { return m_connection; }
    unsigned root() const { return m_root; }
    // Every key code whose first symbol is `keysym`.
    QList<unsigned char> keycodesFor(unsigned keysym) const;
    unsigned keysymFor(unsigned char keycode) const;
    // Reads the server's keyboard map again, after the user changed the layout; false when none came.
    bool reloadKeyboardMap();
    // The server's map is another than the one read last. The server tells of a new keyboard also when keys come
    // from another device with the same map (XTest after the real keyboard).
    bool keyboardMapDiffers() const;
    // Events (each an xcb_generic_event_t) are handed over one at a time; the connection frees them.
    void setEventHandler(std::function<void(const void*)> handler);
    bool isBroken() const;
    // Every call that waits for a reply may read events into xcb's queue, where the socket notifier no longer
    // sees them: callers that wait for replies call this, and the queue is read on the next turn of the loop.
    void readQueuedEventsSoon();
    // The atom of `name`, interned once per connection; 0 when the server does not answer.
    unsigned atom(const char* name);

    // Qt key to the X symbol of its unshifted key, and back; 0 where there is none.
    static unsigned keysymForQtKey(int key);
    static int qtKeyForKeysym(unsigned keysym);
    // The Shift, Ctrl, Alt and Super of an event's state.
    static Qt::KeyboardModifiers qtModifiers(unsigned state);

private:
    X11Connection() = default;
    void readEvents();
    bool readKeyboardMap(int* perKeycode, QList<unsigned>* keysyms) const;

    xcb_connection_t* m_connection = nullptr;
    unsigned m_root = 0;
    unsigned char m_minKeycode = 0;
    int m_perKeycode = 0;
    QList<unsigned> m_keysyms;
    QHash<QByteArray, unsigned> m_atoms;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const void*)> m_handler;
    bool m_readScheduled = false;
};

} // namespace tollvane
