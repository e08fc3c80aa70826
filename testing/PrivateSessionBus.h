#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tollvane::test {

// A session bus of its own for a program a test starts, so the program never autolaunches one through X11 (libdbus
// forks a child for it, and under the address sanitizer that child can hang on a lock the runtime held at the fork).
// dbus-daemon with the desktop's session configuration, run with the program's environment: what the program asks
// the bus to activate starts as it would on the desktop, with the program's home. The daemon leads a process group of
// its own, so what it activated ends with it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QProcessEnvironment& environment);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // A bus for the program `environment` is for, named in it; none when the environment names a bus already (the
    // test's own, for a portal or a keychain). Check isUp() on what comes back.
    static std::unique_ptr<PrivateSessionBus> unlessNamed(QProcessEnvironment& environment);

    bool isUp() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    void stop();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace tollvane::test
