#pragma once
#include "platform/windows/KWinScript.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

namespace tollvane {

// The resource class of KWin's active window (Plasma on Wayland offers no window list to applications). KWin runs a
// small script of ours that tells an object of ours on the session bus the active window's class at once and at
// every activation, so a read costs nothing. Main thread.
class KWinActiveWindow final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.omberlyn.tollvane.ActiveWindow")
public:
    // Nothing where no KWin answers on `bus` or it refuses the script; `error` says why.
    static std::shared_ptr<KWinActiveWindow> start(QDBusConnection bus, QString* error);
    ~KWinActiveWindow() override;

    // The active window's class ("org.kde.konsole"), desktopShell for the desktop or a panel; nothing before KWin has
    // told it, or while no window is active.
    std::optional<QString> resourceClass() const;
    // How many activations KWin has told so far.
    quint64 activations() const { return m_activations; }
    // The window that was active at `atMs` (milliseconds since the epoch), by a number of KWin's script that no other
    // window shares; nothing where no window was, or KWin had told nothing yet. Now's with the present time.
    std::optional<QString> windowAt(qint64 atMs) const;

    static constexpr const char* desktopShell = "(desktop)";
    static constexpr const char* objectPath = "/com/omberlyn/tollvane/ActiveWindow";

public slots:
    Q_SCRIPTABLE void activated(const QString& resourceClass, const QString& window);

private:
    explicit KWinActiveWindow(QDBusConnection bus);

    QDBusConnection m_bus;
    KWinScript m_script;
    struct Activation {
        qint64 atMs = 0;
        QString window; // empty: none active
    };
    // Long enough to reach back to the start of any dictation still being processed.
    static constexpr std::size_t historyLength = 64;

    std::optional<QString> m_class;
    quint64 m_activations = 0;
    std::deque<Activation> m_history;
};

} // namespace tollvane
