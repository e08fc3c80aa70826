#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace tollvane {

class WaylandConnection;

// The compositor's list of windows of every client (the wlroots foreign-toplevel protocol), kept up to date from
// the main loop: which one has the keyboard and its application identifier (app_id). Compositors without the
// protocol (GNOME, KDE) give no reader. Main thread only.
class ForeignToplevels : public QObject {
    Q_OBJECT
public:
    // Nothing when no compositor answers or it does not offer the protocol; `error` says why.
    static std::unique_ptr<ForeignToplevels> open(QString* error);
    ~ForeignToplevels() override;

    // The app_id of the window that has the keyboard, as of the compositor's last word (read afresh first); none
    // when no window has it or its client gave no identifier.
    std::optional<QString> focusedAppId();
    // How many times a window was given the keyboard since we began to listen, as of the compositor's last word.
    quint64 activations() const { return m_activations; }

private:
    struct Toplevel {
        ForeignToplevels* owner = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString appId, pendingAppId;
        bool activated = false, pendingActivated = false;
        bool closed = false;
    };
    ForeignToplevels(std::unique_ptr<WaylandConnection> connection, zwlr_foreign_toplevel_manager_v1* manager);
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);

    std::unique_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    quint64 m_activations = 0;
};

} // namespace tollvane
