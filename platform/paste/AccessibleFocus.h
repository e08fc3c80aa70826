#pragma once
#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>

namespace tollvane {

// What the desktop's accessibility bus (AT-SPI) tells of the window with the keyboard, where the desktop names no
// front window to applications (GNOME and Plasma on Wayland): the application of the active window, and the text before the
// caret of its focused text. Read through the bus when asked, each call with a short limit, so a hung application
// costs a fraction of a second, never the paste. Main thread.
class AccessibleFocus {
public:
    struct Focus {
        QString application; // the application's accessible name
        qint64 pid = 0; // 0: unknown
        // The focused text's characters before the caret (up to a line's worth); none where nothing says.
        std::optional<QString> textBeforeCaret;

        bool sameApplication(const Focus& other) const { return pid == other.pid && application == other.application; }
    };

    // Nothing where the session has no accessibility bus; `reason` says why.
    static std::shared_ptr<AccessibleFocus> open(QDBusConnection sessionBus, QString* reason);
    // Over an accessibility bus already known (the tests' own).
    explicit AccessibleFocus(QDBusConnection accessibilityBus);

    // The application whose window is active; with `withText`, also what its focused text holds before the caret.
    std::optional<Focus> current(bool withText) const;

private:
    mutable QDBusConnection m_bus;
};

} // namespace tollvane
