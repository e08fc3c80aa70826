#pragma once
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/x11/X11Connection.h"

#include <QList>
#include <QTimer>
#include <memory>

namespace tollvane {

// Shortcuts through passive key grabs on the root window, one per lock-modifier variant (Caps Lock, Num Lock),
// so a chord works whatever lock is on. The keyboard's auto-repeat is made detectable, so holding a chord
// gives one press and one release. A grab holds a key code: a new keyboard map moves the grabs to the keys that
// type the chord's key in it.
class X11GlobalHotkeys final : public GlobalHotkeys {
public:
    X11GlobalHotkeys(std::unique_ptr<X11Connection> connection, UserDefaults& defaults);
    ~X11GlobalHotkeys() override;
    bool isAvailable() const override;
    QString unavailableReason() const override;

protected:
    std::optional<QString> grab(const QString& name, const KeyChord& chord) override;
    void ungrab(const QString& name, const KeyChord& chord) override;

private:
    void handle(const void* event);
    std::unique_ptr<X11Connection> m_x;
    unsigned char m_xkbEvent = 0; // XKB's first event code; 0 without XKB
    std::unique_ptr<QTimer> m_regrab;
};

// Right Alt through XInput2 raw key events on the root window: they reach us whichever window has the focus,
// grabs included, and take nothing from the focused application. Right Alt counts held alone: another key pressed
// with it (AltGr's characters where right Alt is ISO_Level3_Shift) ends the hold as a chord. The key follows the
// layout the user switches to while we run (a new map, or another group of the same map).
class X11PushToTalkKey final : public PushToTalkKey {
public:
    explicit X11PushToTalkKey(std::unique_ptr<X11Connection> connection);
    ~X11PushToTalkKey() override;
    bool isAvailable() const override;
    QString unavailableReason() const override;
    void start(Handler handler) override;
    // Where the keyboard map has no right Alt but AltGr in its place, each AltGr character is a hold of the key:
    // the talk begins only once it has been held alone this long.
    bool talksOnAltGr() const override { return m_altGr; }

private:
    void handle(const void* event);
    void heldAlone();
    // Finds the key in the layout in use now; true when what it types or whether there is one changed.
    bool readLayout();
    std::unique_ptr<X11Connection> m_x;
    QString m_unavailable; // the display cannot give us the key at all
    unsigned char m_xinputOpcode = 0;
    unsigned char m_xkbEvent = 0; // XKB's first event code; 0 without XKB
    int m_group = 0; // the layout of a map with several
    std::unique_ptr<QTimer> m_relayout;
    QList<unsigned char> m_rightAlt;
    QList<unsigned char> m_controls;
    int m_controlsDown = 0;
    bool m_down = false;
    bool m_chorded = false; // another key went down during this hold
    bool m_altGr = false;
    bool m_reported = false; // this hold's press went to the handler
    std::unique_ptr<QTimer> m_alone;
    Handler m_handler;
};

} // namespace tollvane
