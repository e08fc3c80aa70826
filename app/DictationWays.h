#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

class GlobalHotkeys;
class PushToTalkKey;
class SyntheticKeys;

// What this desktop session gives dictation, in the words the tray shows: the shortcut that starts it, hold-to-talk,
// how the text gets into the window in front, and what is missing with what the user can do about it. Shown where
// something differs from the X11 desktop's full set (every Wayland desktop, a missing XTest, a taken shortcut).
struct DictationWays {
    struct Facts {
        bool wayland = false;
        QString shortcut; // "Ctrl+Alt+Y" when the shortcut is live, else empty
        bool shortcutThroughPortal = false;
        QString pushToTalk; // "Right Alt" when hold-to-talk works, else empty
        QString delivery; // how the paste keys go ("the compositor's virtual keyboard"), empty when they cannot
        bool pushToTalkOnAltGr = false; // the layout's right Alt is AltGr: a hold talks only when alone
        // The text can reach another application's clipboard while it has the focus (X11, or data-control);
        // where it cannot, no paste keys fire and none is named.
        bool clipboardFromBackground = true;
        bool deliveryAsksFirst = false; // the paste keys need the user's yes, asked at the first paste
        bool plasma = false; // KDE Plasma, whose portal grants the keys without asking
        QString shortcutFailure; // why the shortcut is not live, where the desktop or the rules said
        // The key asked for, where the desktop kept `shortcut` for dictation in its place.
        QString shortcutAsked;
        // The other shortcuts Settings binds, as the dictation's: the key that starts it, the one asked for where
        // the desktop kept another, or why none does.
        struct Shortcut {
            QString live;
            QString asked;
            QString failure;
        };
        Shortcut quickCapture;
        Shortcut meeting;
        // GNOME, or sway: with `plasma`, the desktop whose way to bind a command is the one to tell.
        bool gnome = false;
        bool sway = false;
    };

    // The tray's rows; empty where the session has everything (an X11 desktop with the shortcut live and XTest).
    static QStringList lines(const Facts& facts);
    static QString noShortcutLine();
    static Facts of(
        const GlobalHotkeys* hotkeys, const PushToTalkKey* pushToTalk, const SyntheticKeys& keys, bool wayland);
};

} // namespace tollvane
