#pragma once
#include <QString>

namespace tollvane {

// How this session starts a dictation, in the first run's words: the hold key and the shortcut the session really
// has, either of which may be missing (GNOME and KDE on Wayland keep keys from applications). The last page of the
// first run and the help note in the vault say these, never keys the session does not have.
struct TalkWays {
    QString holdKey; // "Right Alt" (or "AltGr") where a hold reaches us, else empty
    QString shortcut; // "Ctrl+Alt+Y" once the desktop bound it, else empty
    // Why no shortcut reaches us where the desktop said ("the desktop gave it no key (another program may hold
    // …)"); empty where it simply keeps keys from applications.
    QString shortcutFailure;

    // What the user binds where no shortcut reaches us.
    static QString bindCommand() { return QStringLiteral("tollvane --dictation toggle"); }

    QString doneTitle() const;
    QString doneSubtitle() const;
    // The help note's paragraph under "Dictate anywhere".
    QString noteParagraph() const;

    friend bool operator==(const TalkWays&, const TalkWays&) = default;

private:
    // The desktop's reason, as the permissions step and the tray say it.
    QString noShortcut() const;
};

} // namespace tollvane
