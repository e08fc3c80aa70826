#pragma once
#include "platform/hotkeys/KeyChord.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class UserDefaults;

// Global shortcuts by name: each name has a default binding, the user's binding (stored in user defaults under
// "hotkey.<name>"; an empty text means none) wins over it, and key-down and key-up actions run when the bound
// chord is pressed and released in any application. Main thread only; actions run on the main thread.
class GlobalHotkeys {
public:
    using Action = std::function<void()>;

    virtual ~GlobalHotkeys();

    // False where the session offers no way to see keys pressed in other applications; the reason says so in
    // plain words for a notice and the log.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // `description` is what a desktop that lists shortcuts shows the user ("Start or stop dictation"); the name
    // stands for it when empty.
    void declare(const QString& name, std::optional<KeyChord> defaultChord, const QString& description = {});
    QString description(const QString& name) const;
    // The stored binding, else the declared default; nothing when unbound.
    std::optional<KeyChord> binding(const QString& name) const;
    // Stores the user's binding (nothing stores "none") and moves the grab.
    void setBinding(const QString& name, std::optional<KeyChord> chord);
    void onKeyDown(const QString& name, Action action);
    void onKeyUp(const QString& name, Action action);
    // Why the binding of `name` could not be taken (another application holds it); empty when it is live.
    QString failure(const QString& name) const;
    // The key the desktop kept for `name` where it binds shortcuts itself and holds another than the one asked for:
    // its press is the user's press of the shortcut all the same. Nothing otherwise.
    virtual std::optional<KeyChord> keptChord(const QString&) const { return std::nullopt; }
    // Called on the main thread whenever a binding, a grab or what the desktop said of one changes, a desktop's
    // later answer included; views that show the shortcuts read them again. The returned id ends the watch.
    int watch(std::function<void()> changed);
    void unwatch(int id);
    // True once the chord of `name` reaches us: grabbed, and where the desktop binds shortcuts itself, listed by
    // it as bound. A way to dictate is shown as working only then.
    bool isBound(const QString& name) const;
    // Why a chord such as Ctrl+Q is not taken as a global shortcut.
    static QString applicationChordFailure(const KeyChord& chord);

    // The facility this session has: X11 when a display is reachable and the session is not Wayland, else one
    // that reports itself unavailable. Bindings are stored in `defaults`.
    static std::unique_ptr<GlobalHotkeys> createForSession(UserDefaults& defaults);

protected:
    explicit GlobalHotkeys(UserDefaults& defaults);
    // Backends take and release the chord of a name in the desktop; a refusal comes back as its reason (a
    // backend that learns of it later reports it with setFailure).
    virtual std::optional<QString> grab(const QString& name, const KeyChord& chord) = 0;
    virtual void ungrab(const QString& name, const KeyChord& chord) = 0;
    // Whether the desktop has said that `name` is bound; backends whose grab is the binding say yes at once.
    virtual bool confirmed(const QString&) const { return true; }
    // Backends call these. A press of a held chord repeats nothing; a release is matched by its key alone,
    // since the modifiers may have been let go first.
    void chordPressed(const KeyChord& chord);
    void keyReleased(int key);
    // For backends that report shortcuts by name (the desktop portal).
    // `evenOnAnotherKey`: the desktop holds another key for the name than the one asked for, and its press is the
    // user's press of that shortcut all the same.
    void namePressed(const QString& name, bool evenOnAnotherKey = false);
    void nameReleased(const QString& name, bool evenOnAnotherKey = false);
    void setFailure(const QString& name, const QString& failure);
    // The desktop took the binding after all (the user set it in the desktop's settings): live again.
    void clearFailure(const QString& name);
    QStringList liveNames() const;
    // The keyboard map changed under grabs that hold key codes: each chord is let go with the old map, `reload`
    // reads the new one, and each is taken again.
    void keyboardChanged(const std::function<void()>& reload);

private:
    struct Entry {
        std::optional<KeyChord> defaultChord;
        QString description;
        std::optional<KeyChord> live; // what is grabbed now
        QString failure;
        Action down;
        Action up;
        bool held = false;
    };
    void regrab(const QString& name, Entry& entry);
    void tellWatchers() const;
    static void press(Entry& entry);
    static void release(Entry& entry);

    UserDefaults& m_defaults;
    QHash<QString, Entry> m_entries;
    QHash<int, std::function<void()>> m_watchers;
    int m_watches = 0;
};

} // namespace tollvane
