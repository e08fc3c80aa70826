#pragma once
#include <QDBusConnection>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace tollvane {

// What the desktop's accessibility bus (AT-SPI) tells of the window with the keyboard: the application of the active
// window, and the text before the caret of its focused text, where the application offers them there (GTK's always,
// Qt's and KDE's with the session's accessibility on), on Wayland and X11 alike. Read through the bus when asked, each
// call with a short limit, so a hung application costs a fraction of a second, never the paste. Main thread.
class AccessibleFocus {
public:
    struct Focus {
        QString application; // the application's accessible name
        qint64 pid = 0; // 0: unknown
        // The focused text's characters before the caret (up to a line's worth); none where nothing says.
        std::optional<QString> textBeforeCaret;
        QString window; // the active window's node on the bus; empty where unknown
        bool terminal = false; // the focused text is a terminal's (read with the text)

        bool sameApplication(const Focus& other) const { return pid == other.pid && application == other.application; }
        // The same application, and the same window of it where both say which.
        bool sameWindow(const Focus& other) const
        {
            return sameApplication(other) && (window.isEmpty() || other.window.isEmpty() || window == other.window);
        }
    };

    // Asks the session bus for the accessibility bus without waiting (the session may start it only now); what comes
    // back holds the reader once it answered, nothing before or where the session has none. It may be read on any
    // thread: a read at a dictation's press runs off the main thread.
    using Soon = std::shared_ptr<std::atomic<std::shared_ptr<AccessibleFocus>>>;
    static Soon openSoon(QDBusConnection sessionBus);
    // Over an accessibility bus already known (the tests' own).
    explicit AccessibleFocus(QDBusConnection accessibilityBus);

    // The application whose window is active; with `withText`, also what its focused text holds before the caret.
    std::optional<Focus> current(bool withText) const;
    // The same, and whether the bus answered at all: where it did, no focus means no accessible window is active.
    struct Reading {
        bool answered = false;
        std::optional<Focus> focus;
    };
    Reading read(bool withText) const;

private:
    mutable QDBusConnection m_bus;
};

} // namespace tollvane
