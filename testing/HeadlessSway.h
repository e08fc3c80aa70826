#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace tollvane::test {

// A Wayland session of the test's own: sway on its headless backend (no screen, no input devices, software
// rendering), in a runtime folder of its own. Sway refuses to run as root, so under root it runs as nobody; its
// clients, root or not, reach it through the socket's full path. Stopped by the destructor.
class HeadlessSway {
public:
    HeadlessSway();
    ~HeadlessSway();

    bool started() const { return m_error.isEmpty(); }
    // Not installed here: the only reason a test of it may skip outside CI.
    bool absent() const { return m_absent; }
    QString error() const { return m_error; }
    // The socket's full path, for WAYLAND_DISPLAY.
    QString socket() const { return m_socket; }
    // Makes `env` a client's of this session: WAYLAND_DISPLAY, the Wayland Qt platform, no X display.
    void into(QProcessEnvironment& env) const;
    // A sway command through its IPC socket (swaymsg); true when sway said it succeeded.
    bool command(const QString& command, QString* output = nullptr) const;
    // The windows sway shows whose app_id is `appId` (Qt's is the desktop file name).
    int windowCount(const QString& appId) const;
    // The whole output as a PNG (grim).
    bool screenshot(const QString& path, QString* error = nullptr) const;

    // Tests that need it skip with error() where it is absent unless CI=true, where they fail: CI installs
    // sway. One that is there and does not start fails them everywhere.
    static bool mustRun();

    // This test process as a client of `sway` (WAYLAND_DISPLAY and XDG_SESSION_TYPE) while the object lives.
    class InSession {
    public:
        explicit InSession(const HeadlessSway& sway);
        ~InSession();

    private:
        QByteArray m_display;
        QByteArray m_type;
    };

private:
    bool runTool(const QString& program, const QStringList& arguments, const QString& variable, const QString& value,
        QString* output) const;

    QString m_error;
    bool m_absent = false;
    QString m_socket;
    QString m_ipc;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QProcess> m_sway;
};

} // namespace tollvane::test

// Fails the test unless `sway` started; skips it where Sway is not installed, except where it must run (CI).
#define TOLLVANE_START_HEADLESS_SWAY(sway)                                                                             \
    do {                                                                                                               \
        if (!(sway).started()) {                                                                                       \
            if (!(sway).absent() || ::tollvane::test::HeadlessSway::mustRun())                                         \
                FAIL() << "headless sway did not start: " << (sway).error().toStdString();                             \
            else                                                                                                       \
                GTEST_SKIP() << "headless sway did not start: " << (sway).error().toStdString();                       \
        }                                                                                                              \
    } while (0)
