#pragma once
#include <QString>

namespace tollvane {

// How this session starts a dictation, in the first run's words: the hold key and the shortcut the session really
// has, either of which may be missing (GNOME and KDE on Wayland keep keys from applications). The last page of the
// first run and the help note in the vault say these, never keys the session does not have.
struct TalkWays {
    QString holdKey; // "Right Alt" (or "AltGr") where a hold reaches us, else empty
    QString shortcut; // "Ctrl+Alt+Y" once the desktop bound it, else empty

    // What the user binds where no shortcut reaches us.
    static QString bindCommand() { return QStringLiteral("tollvane --dictation toggle"); }

    QString doneTitle() const;
    QString doneSubtitle() const;
    // The help note's paragraph under "Dictate anywhere".
    QString noteParagraph() const;

    friend bool operator==(const TalkWays&, const TalkWays&) = default;
};

} // namespace tollvane
