#pragma once
#include "platform/windows/Workspace.h"
#include "platform/x11/X11Connection.h"

namespace tollvane {

// The workspace from the window manager's EWMH properties: the front window is the root's _NET_ACTIVE_WINDOW,
// followed through property-change events instead of polling; the applications are the windows of
// _NET_CLIENT_LIST_STACKING with their WM_CLASS, _NET_WM_PID and _NET_WM_NAME. Without a window manager that
// keeps these, the front application is unknown.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(std::unique_ptr<X11Connection> connection);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications(const QString& bundleId) const override;
    bool activate(const RunningApplication& application) override;
    std::optional<QString> focusedWindowTitle(qint64 pid) const override;
    QStringList windowTitles(qint64 pid) const override;

private:
    void handle(const void* event);
    std::optional<RunningApplication> applicationOf(quint32 window) const;
    QList<quint32> windowsProperty(quint32 window, const char* name, int max) const;
    QByteArray bytesProperty(quint32 window, const char* name, const char* type) const;
    std::optional<QString> titleOf(quint32 window) const;

    std::unique_ptr<X11Connection> m_x;
    std::optional<RunningApplication> m_front;
};

} // namespace tollvane
