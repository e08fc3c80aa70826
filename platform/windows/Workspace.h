#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tollvane {

// One application with a window on the desktop. On X11 the bundle identifier is the WM_CLASS class name of its
// window ("firefox", "XTerm"); the name is the same class name, the closest to a display name X11 keeps.
struct RunningApplication {
    QString bundleId;
    QString localizedName;
    qint64 pid = 0; // 0 when the window does not say
    quint32 window = 0; // the top-level window it was seen by

    bool operator==(const RunningApplication& other) const
    {
        return bundleId == other.bundleId && pid == other.pid && window == other.window;
    }
};

// The desktop's applications and which one is in front. Main thread only; `applicationActivated` is emitted on
// the main thread when another application comes to the front (a change of window within one application is
// not an activation).
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override = default;

    // False where the front application cannot be known (no display, or a Wayland session); the reason says so.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The applications with that bundle identifier, the most recently used first.
    virtual QList<RunningApplication> runningApplications(const QString& bundleId) const = 0;
    // Asks the window manager to bring the application's window to the front; false when the request could not
    // be sent. Coming to the front is seen through frontmostApplication() afterwards.
    virtual bool activate(const RunningApplication& application) = 0;
    // The title of the focused window of that process; nothing when it has none, or an empty one.
    virtual std::optional<QString> focusedWindowTitle(qint64 pid) const = 0;
    // The titles of that process's top-level windows that have one, its focused window's (else its highest's)
    // first.
    virtual QStringList windowTitles(qint64 pid) const = 0;

    // The workspace of this session: X11 where a display answers and the session is not Wayland, else one that
    // reports itself unavailable.
    static std::unique_ptr<Workspace> createForSession();

signals:
    void applicationActivated(const tollvane::RunningApplication& application);
};

} // namespace tollvane
