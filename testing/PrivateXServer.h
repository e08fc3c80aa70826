#pragma once
#include <QString>
#include <memory>

class QProcess;

namespace tollvane::test {

// An Xvfb display of the test's own, optionally with a window manager (openbox) that keeps the EWMH
// properties (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST) up to date, so tests of focus and windows do not
// disturb, or get disturbed by, other tests on the suite's shared display. Stopped by the destructor.
class PrivateXServer {
public:
    struct Options {
        bool windowManager = false;
    };
    explicit PrivateXServer(Options options);
    PrivateXServer()
        : PrivateXServer(Options {})
    {
    }
    ~PrivateXServer();

    bool started() const { return m_error.isEmpty(); }
    // Why it could not start (Xvfb or openbox missing or failing).
    QString error() const { return m_error; }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }

    // Tests that need it skip with error() unless CI=true, where they fail: CI installs both.
    static bool mustRun();

    // Fills the root window of `display` (a desktop without icons) with `rgb` (0xRRGGBB) and waits until it is
    // drawn; false when the display does not answer.
    static bool paintDesktop(const QString& display, quint32 rgb);

private:
    QString m_display;
    QString m_error;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
};

} // namespace tollvane::test

// Skips the test unless `server` started, or fails it where the X server must run (CI).
#define TOLLVANE_START_PRIVATE_X(server)                                                                               \
    do {                                                                                                               \
        if (!(server).started()) {                                                                                     \
            if (::tollvane::test::PrivateXServer::mustRun())                                                           \
                FAIL() << "private X server did not start: " << (server).error().toStdString();                       \
            else                                                                                                       \
                GTEST_SKIP() << "private X server did not start: " << (server).error().toStdString();                  \
        }                                                                                                              \
    } while (0)
