#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace tollvane {

class WaylandConnection;

// The compositor's list of windows of every client (the wlroots foreign-toplevel protocol), kept up to date from
// the main loop: which one has the keyboard, each one's application identifier (app_id) and title. Compositors without
// the protocol (GNOME, KDE) give no reader. Main thread only.
class ForeignToplevels : public QObject {
    Q_OBJECT
public:
    // Nothing when no compositor answers or it does not offer the protocol; `error` says why.
    static std::unique_ptr<ForeignToplevels> open(QString* error);
    ~ForeignToplevels() override;

    // The app_id of the window that has the keyboard, as of the compositor's last word (read afresh first); none
    // when no window has it or its client gave no identifier.
    std::optional<QString> focusedAppId();
    // The titles of the windows whose app_id `isApplications` accepts, as of the compositor's last word (read afresh
    // first), the one with the keyboard first; windows without a title are left out.
    QStringList titles(const std::function<bool(const QString& appId)>& isApplications);
    // How many times a window was given the keyboard since we began to listen, as of the compositor's last word.
    quint64 activations() const { return m_activations; }
    // The window that had the keyboard at `atMs` (milliseconds since the epoch), by a number no other window shares,
    // two windows of one application included; nothing where none had it, or it was before we began to listen.
    // Read afresh first, so a time of now is the compositor's present word.
    std::optional<QString> windowAt(qint64 atMs);

private:
    struct Toplevel {
        ForeignToplevels* owner = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString appId, pendingAppId;
        QString title, pendingTitle;
        bool activated = false, pendingActivated = false;
        bool closed = false;
        quint64 number = 0; // ours, never given to another window
        quint64 activatedAs = 0; // which activation gave it the keyboard last
    };
    // The window given the keyboard at a moment; 0 when none had it.
    struct Activation {
        qint64 atMs = 0;
        quint64 window = 0;
    };
    // Long enough to reach back to the start of any dictation still being processed.
    static constexpr std::size_t historyLength = 64;
    ForeignToplevels(std::unique_ptr<WaylandConnection> connection, zwlr_foreign_toplevel_manager_v1* manager);
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);
    void refresh();
    // The window with the keyboard now, from what each window last said.
    quint64 focusedWindow() const;
    void noteFocus(qint64 atMs);

    std::unique_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    quint64 m_activations = 0;
    quint64 m_numbered = 0;
    std::deque<Activation> m_history;
};

} // namespace tollvane
