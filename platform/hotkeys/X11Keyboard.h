#pragma once
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace tollvane {

// One connection of our own to the X server (not Qt's), read from the main loop through a socket notifier.
// It translates between Qt keys and the server's key codes with the server's own keyboard map.
class X11KeyboardConnection {
public:
    // Nothing when no X server answers at `display` (nullptr: $DISPLAY); `error` says why.
    static std::unique_ptr<X11KeyboardConnection> open(const char* display, QString* error);
    ~X11KeyboardConnection();

    xcb_connection_t* connection() const { return m_connection; }
    unsigned root() const { return m_root; }
    // Every key code whose first symbol is `keysym`.
    QList<unsigned char> keycodesFor(unsigned keysym) const;
    unsigned keysymFor(unsigned char keycode) const;
    // Events (each an xcb_generic_event_t) are handed over one at a time; the connection frees them.
    void setEventHandler(std::function<void(const void*)> handler);
    bool isBroken() const;

    // Qt key to the X symbol of its unshifted key, and back; 0 where there is none.
    static unsigned keysymForQtKey(int key);
    static int qtKeyForKeysym(unsigned keysym);

private:
    X11KeyboardConnection() = default;
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    unsigned m_root = 0;
    unsigned char m_minKeycode = 0;
    int m_perKeycode = 0;
    QList<unsigned> m_keysyms;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const void*)> m_handler;
};

// Shortcuts through passive key grabs on the root window, one per lock-modifier variant (Caps Lock, Num Lock),
// so a chord works whatever lock is on. The keyboard's auto-repeat is made detectable, so holding a chord
// gives one press and one release.
class X11GlobalHotkeys final : public GlobalHotkeys {
public:
    X11GlobalHotkeys(std::unique_ptr<X11KeyboardConnection> connection, UserDefaults& defaults);
    ~X11GlobalHotkeys() override;
    bool isAvailable() const override;
    QString unavailableReason() const override;

protected:
    std::optional<QString> grab(const KeyChord& chord) override;
    void ungrab(const KeyChord& chord) override;

private:
    void handle(const void* event);
    std::unique_ptr<X11KeyboardConnection> m_x;
};

// Right Alt through XInput2 raw key events on the root window: they reach us whichever window has the focus,
// grabs included, and take nothing from the focused application.
class X11PushToTalkKey final : public PushToTalkKey {
public:
    explicit X11PushToTalkKey(std::unique_ptr<X11KeyboardConnection> connection);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    void start(Handler handler) override;

private:
    void handle(const void* event);
    std::unique_ptr<X11KeyboardConnection> m_x;
    QString m_unavailable;
    unsigned char m_xinputOpcode = 0;
    QList<unsigned char> m_rightAlt;
    QList<unsigned char> m_controls;
    int m_controlsDown = 0;
    bool m_down = false;
    Handler m_handler;
};

} // namespace tollvane
