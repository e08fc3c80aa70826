#pragma once
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QProcess;
class QTemporaryDir;

namespace tollvane::test {

// Ends the children of process `parent` that hang between their fork and their exec: still the parent's program,
// asleep, and no CPU time spent for `hungMs`. gnome-shell runs JavaScript in the child of each program it spawns
// (ibus-daemon, twice at every start) before the exec; where another of its threads held a lock at the fork, the
// child waits on it for ever, and the shell waits for the child, answering nobody. Ended, the child lets the shell
// go on as if the program had started.
class StuckChildReaper {
public:
    StuckChildReaper(qint64 parent, int hungMs);
    ~StuckChildReaper();
    StuckChildReaper(const StuckChildReaper&) = delete;
    StuckChildReaper& operator=(const StuckChildReaper&) = delete;

    // How often it looks: a scan of /proc costs some milliseconds, and the roads run on starved cores.
    static constexpr int lookMs = 1000;
    // How many children it ended so far.
    int ended() const { return m_ended; }

private:
    void run();

    const qint64 m_parent;
    const int m_hungMs;
    std::atomic<int> m_ended {0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// GNOME's own Wayland desktop for a test: gnome-shell on mutter's headless backend with a virtual monitor and
// Xwayland, on a session bus of its own, beside a system bus of its own where a mocked login manager answers (the
// shell asks it for the seat). The desktop's portals are the real ones, activated on that session bus. The fixture
// holds a remote-desktop session of mutter's as its hands: it gives the seat a keyboard and leaves the overview
// the shell starts in, so the next window mapped gets the focus. Stopped by the destructor.
class HeadlessGnome {
public:
    HeadlessGnome();
    ~HeadlessGnome();

    bool started() const { return m_error.isEmpty(); }
    // Not installed here (gnome-shell or the test's helpers): the only reason a test of it may skip outside CI.
    bool absent() const { return m_absent; }
    // Why it did not start, with how far into the start and what gnome-shell said last.
    QString error() const { return m_error; }
    // Makes `env` a client's of this desktop: its Wayland socket, its Xwayland, its session bus, the Wayland Qt
    // platform.
    void into(QProcessEnvironment& env) const;
    QString xwaylandDisplay() const { return m_xDisplay; }

    // Answers the desktop's question whether an application may control the keyboard as a user would: ticks
    // "Allow remote interaction" and presses Share, through the dialog's accessibility. Starts at once and runs in
    // the background until the dialog showed and was answered; allowedRemoteInteraction() then says so.
    // `thinkSeconds`: how long the user looks at the dialog before answering; answerWhenTold: until answerNow().
    static constexpr int answerWhenTold = -1;
    void allowRemoteInteractionWhenAsked(int thinkSeconds = 0);
    void answerNow();
    bool allowedRemoteInteraction() const;
    // How often the question was answered so far.
    int remoteInteractionAnswers() const { return m_answers; }

    // The window that has the keyboard as the shell says: "pid<TAB>title<TAB>class"; nothing while none has it or
    // the shell did not answer. The shell runs in its unsafe mode for this, which lets the test evaluate in it.
    std::optional<QString> focusedWindow() const;
    // Whether the window with the keyboard is process `pid`'s (any process's with 0) and its title starts with `title`.
    bool focusIsOf(qint64 pid, const QString& title = {}) const;

    // Where the shell frames the window of process `pid` whose title starts with `title` (title bar included), and
    // the work area of its monitor (the screen less the top bar); false while there is no such window.
    bool windowFrame(qint64 pid, const QString& title, QRect* frame, QRect* workArea) const;

    // Gives the keyboard to the window of process `pid` (any with 0) whose title starts with `title`, as a click on it
    // would; false when there is none.
    bool activate(qint64 pid, const QString& title);

    // Presses the keys (keysyms) in order and lets them go in reverse, as a hand at the seat's keyboard.
    bool pressChord(const std::vector<unsigned>& keysyms);

    // The whole screen as a PNG, through the desktop's screenshot portal.
    bool screenshot(const QString& path) const;

    // Tests that need it skip with error() where it is absent unless CI=true, where they fail: CI installs
    // gnome-shell. A desktop that is there and does not start fails them everywhere.
    static bool mustRun();

private:
    std::optional<QString> evaluate(const QString& script) const;
    // How long the whole start may take, from the buses to the hands; what is left of it.
    static int startMs();
    int leftMs() const;
    void failStart(const QString& why);
    bool startBus(const QString& config, QString* address);
    void start(QProcess& process, const QString& program, const QStringList& arguments);
    bool pressKey(unsigned keysym);
    bool sendKeysym(unsigned keysym, bool down);

    QDeadlineTimer m_startBy;
    QElapsedTimer m_startedAt;
    QString m_error;
    bool m_absent = false;
    QByteArray m_shellOutput;
    QString m_socket;
    QString m_xDisplay;
    QString m_xAuthority;
    QString m_sessionBus;
    QString m_systemBus;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_processes; // stopped last-started first
    std::unique_ptr<StuckChildReaper> m_reaper;
    std::unique_ptr<QProcess> m_answerer;
    mutable int m_answers = 0;
    mutable bool m_answerCounted = false;
    std::unique_ptr<QDBusConnection> m_bus;
    QString m_handsSession;
    int m_group = 0; // the process group of every process of the desktop
};

} // namespace tollvane::test

// Fails the test unless `gnome` started; skips it where GNOME is not installed, except where it must run (CI).
#define TOLLVANE_START_HEADLESS_GNOME(gnome)                                                                           \
    do {                                                                                                               \
        if (!(gnome).started()) {                                                                                      \
            if (!(gnome).absent() || ::tollvane::test::HeadlessGnome::mustRun())                                       \
                FAIL() << "headless GNOME did not start: " << (gnome).error().toStdString();                           \
            else                                                                                                       \
                GTEST_SKIP() << "headless GNOME did not start: " << (gnome).error().toStdString();                     \
        }                                                                                                              \
    } while (0)
