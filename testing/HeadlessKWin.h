#pragma once
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace tollvane::test {

class PrivateSessionBus;

// A Plasma Wayland session of the test's own: KWin on its virtual backend with Xwayland, in a runtime folder of its
// own, on the session bus `busAddress` (where it offers org.kde.KWin and its scripting). Debian's kwin_wayland
// carries a file capability that a container may refuse to execute, so a copy of it (which has none) runs.
// Stopped by the destructor.
class HeadlessKWin {
public:
    explicit HeadlessKWin(const QString& busAddress);
    // On a session bus of its own with the desktop's configuration, where what is asked for starts in this session
    // as on a Plasma desktop: the portal with Plasma's backend.
    HeadlessKWin();
    ~HeadlessKWin();

    bool started() const { return m_error.isEmpty(); }
    // Not installed here: the only reason a test of it may skip outside CI.
    bool absent() const { return m_absent; }
    QString error() const { return m_error; }
    // The socket's full path, for WAYLAND_DISPLAY.
    QString socket() const { return m_socket; }
    QString busAddress() const { return m_bus; }
    // Makes `env` a Wayland client's of this session on its bus.
    void into(QProcessEnvironment& env) const;
    // KWin's Xwayland (":2"), once it runs; empty before. A Plasma session's applications have it as DISPLAY.
    QString xwaylandDisplay() const;

    // From now on, each window KWin activates, as "pid<TAB>caption<TAB>resource class", oldest first; the window
    // active now comes first. Told by a script in KWin over the bus, so a test waits on what KWin itself did rather
    // than on a time. Reported while the test's thread handles events (test::waitFor does).
    bool watchActivations(QString* error);
    QStringList activations() const;
    // Whether KWin activated a window matching `caption` (a start of its caption) or `resourceClass` since the
    // activation numbered `since`.
    bool activatedSince(qsizetype since, const QString& caption, const QString& resourceClass = {}) const;
    // Whether the window active at KWin's last report matches.
    bool activeIs(const QString& caption, const QString& resourceClass = {}) const;

    // The windows KWin manages and the screen's work area (where KWin places windows: the screen less the panels'
    // struts), as a script in KWin reads them now. The frame is KWin's, its title bar included where its decoration
    // draws one (Breeze does); the client is the application's own surface within it (KWin 5's buffer geometry; for
    // a Wayland window with KWin's decoration the surface alone), where a window's widgets are.
    struct Window {
        qint64 pid = 0;
        QString caption;
        QString resourceClass;
        QRect frame;
        QRect client;
    };
    bool windows(QList<Window>* windows, QRect* workArea, QString* error);

    // Plasma's clipboard manager in this session, as the desktop's tray runs it (its clipboard applet, which keeps
    // the history and fills an emptied clipboard from it), once it is on the bus; false with `error` where it did not
    // come up. Only where it is installed (plasma-workspace, which the install step installs).
    static bool clipboardManagerInstalled();
    bool startClipboardManager(QString* error);

    // The whole screen as a PNG, through KWin's own screenshot interface; only in a run that keeps pictures
    // (TOLLVANE_SCREENSHOTS), whose KWin composites with OpenGL.
    bool screenshot(const QString& path) const;

    // Tests that need it skip with error() where it is absent unless CI=true, where they fail: CI installs
    // KWin. One that is there and does not start fails them everywhere.
    static bool mustRun();

private:
    class ActivationLog;
    QString m_error;
    bool m_absent = false;
    QString m_socket;
    void start();

    QString m_bus;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<PrivateSessionBus> m_ownBus;
    std::unique_ptr<QProcess> m_kwin;
    std::unique_ptr<QProcess> m_clipboardManager;
    std::unique_ptr<ActivationLog> m_activations;
    QString m_watchScript;
    int m_looks = 0;
};

} // namespace tollvane::test

// Fails the test unless `kwin` started; skips it where KWin is not installed, except where it must run (CI).
#define TOLLVANE_START_HEADLESS_KWIN(kwin)                                                                             \
    do {                                                                                                               \
        if (!(kwin).started()) {                                                                                       \
            if (!(kwin).absent() || ::tollvane::test::HeadlessKWin::mustRun())                                         \
                FAIL() << "headless KWin did not start: " << (kwin).error().toStdString();                             \
            else                                                                                                       \
                GTEST_SKIP() << "headless KWin did not start: " << (kwin).error().toStdString();                       \
        }                                                                                                              \
    } while (0)
