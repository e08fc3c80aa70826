#pragma once
#include "platform/paste/AccessibleFocus.h"
#include "platform/windows/SyntheticKeys.h"
#include "platform/windows/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

// The paste chord through a virtual keyboard command of the session (wtype, or ydotool with its daemon), for
// Wayland sessions, where one client cannot type into another. Found on PATH when asked; on PATH is not enough:
// wtype types through the compositor's virtual keyboard, so where the compositor offers none it is unavailable.
class VirtualKeyboardToolKeys final : public SyntheticKeys {
public:
    enum class Tool { wtype, ydotool };
    // `program` empty: looked up on PATH. `blocker`: why the session cannot run it, though installed.
    explicit VirtualKeyboardToolKeys(Tool tool, QString program = {}, QString blocker = {});
    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<QString> postPaste(PasteChord chord) override;

    static QStringList arguments(Tool tool, PasteChord chord);
    static QString programName(Tool tool);
    Tool tool() const { return m_tool; }

private:
    Tool m_tool;
    QString m_program;
    QString m_blocker;
};

// The first of several ways that works: each is tried in order until one posts the chord.
class FirstWorkingKeys final : public SyntheticKeys {
public:
    FirstWorkingKeys(std::vector<std::unique_ptr<SyntheticKeys>> ways, QString noneReason);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<QString> postPaste(PasteChord chord) override;
    bool declinedByUser() const override;
    bool awaitsAnswer() const override;
    // The first available way's readiness: one refused or unanswered meanwhile leaves postPaste to the next.
    void whenReady(std::function<void(bool answeredNow)> ready) override;
    // What a paste says once the user declined the desktop's question, for the rest of the session.
    static QString declinedReason();
    // The way a paste tries first; null when none is available.
    const SyntheticKeys* firstAvailable() const;

private:
    std::vector<std::unique_ptr<SyntheticKeys>> m_ways;
    QString m_noneReason;
};

// What this session offers for the paste: XTest on X11; on Wayland the compositor's virtual keyboard where it
// offers one (wlroots compositors), else the remote-desktop portal's keyboard (GNOME, KDE), else the virtual
// keyboard tools that are installed, else nothing, with the words that tell the user to paste by hand.
struct SessionPasteKeys {
    static std::unique_ptr<SyntheticKeys> create();
    static QString waylandNoKeysReason();
    // On a Wayland compositor that lists its windows (wlroots), or on KWin through its scripting: the application
    // identifier of the window with the keyboard, read when called (nothing while the desktop has not told it).
    // Empty on X11, where the workspace names the front window itself, and where no desktop tells it.
    static std::function<std::optional<QString>()> focusedApplicationReader();
    // The same, with how many times the keyboard went to another window so far (from one listener of the desktop's).
    // Where the desktop tells which window had the keyboard at a past moment (KWin, wlroots): that window, as a name no
    // other window shares, at `atMs` (milliseconds since the epoch).
    struct FocusedWindowReaders {
        std::function<std::optional<QString>()> application;
        std::function<quint64()> moves;
        std::function<std::optional<QString>(qint64 atMs)> windowAt;
        // Where the compositor names no focused window (GNOME): the class of Xwayland's active window, an X11
        // program's; nothing while a Wayland window has the keyboard.
        std::function<std::optional<QString>()> xwaylandClass;
        // There too: Xwayland's active window itself, nothing while none is (a Wayland window has the keyboard).
        std::function<std::optional<RunningApplication>()> xwaylandFront;
    };
    static FocusedWindowReaders focusedWindowReaders();
    // The accessibility bus's active application and the text at its caret, on any desktop that runs the bus; empty
    // where the session has none. Connected without waiting at first: until the bus answers, it tells nothing.
    static std::function<std::optional<AccessibleFocus::Focus>(bool withText)> accessibleFocusReader();
    // The same, telling too whether the bus answered (not before it is connected).
    static std::function<AccessibleFocus::Reading(bool withText)> accessibleReadingReader();
};

// Which way the paste keys go in this session, for the surfaces that name it.
struct PasteDelivery {
    enum class Kind { xtest, virtualKeyboard, remoteDesktopPortal, keyboardTool, none };
    Kind kind = Kind::none;
    // "XTest", "the compositor's virtual keyboard", …; empty for none.
    QString name;

    static PasteDelivery of(const SyntheticKeys& keys);
};

// What can be known of the permission to type into other applications. X11 has no such permission: with an
// XTest extension the keys reach the focused window. Elsewhere nothing tells, so it is unknown, never trusted.
struct PasteAccess {
    enum class State { granted, unknown, unavailable };
    State state = State::unknown;
    QString detail;

    // "YES" granted, "NO" unavailable, "unknown" otherwise: the form of the delivery log line.
    QString logValue() const;
    bool trusted() const { return state == State::granted; }

    static PasteAccess probe(bool waylandSession, bool xtestAvailable, bool toolAvailable);
    static PasteAccess of(const SyntheticKeys& keys, bool waylandSession);
};

} // namespace tollvane
