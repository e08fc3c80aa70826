#include "testing/PrivateSessionBus.h"

#include "testing/TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/un.h>
#include <unistd.h>

namespace tollvane::test {

PrivateSessionBus::PrivateSessionBus(const QProcessEnvironment& environment)
    : m_dir(QDir::tempPath() + QStringLiteral("/tollvane-bus-XXXXXX"))
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    const QByteArray socket = QFile::encodeName(m_dir.filePath(QStringLiteral("bus")));
    if (!m_dir.isValid() || socket.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        m_error = QStringLiteral("no folder for the bus's socket under %1").arg(QDir::tempPath());
        return;
    }
    const QString address = QStringLiteral("unix:path=") + QFile::decodeName(socket);
    QProcessEnvironment env = environment;
    // What the bus activates finds the bus it was started by.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    m_daemon.setProcessEnvironment(env);
    m_daemon.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")));
    m_daemon.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_daemon.start(daemon,
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=") + address});
    if (!m_daemon.waitForStarted(scaledMs(10000))) {
        m_error = QStringLiteral("cannot start dbus-daemon: %1").arg(m_daemon.errorString());
        return;
    }
    // Listening once it prints its address; a busy machine may take a while.
    for (QDeadlineTimer deadline(scaledMs(20000)); !m_daemon.canReadLine() && !deadline.hasExpired()
         && m_daemon.state() == QProcess::Running;)
        m_daemon.waitForReadyRead(200);
    if (!m_daemon.canReadLine()) {
        QFile log(m_dir.filePath(QStringLiteral("bus.log")));
        m_error = QStringLiteral("dbus-daemon gave no address: %1")
                      .arg(log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString());
        stop();
        return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
}

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::unlessNamed(QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return nullptr;
    auto bus = std::make_unique<PrivateSessionBus>(environment);
    if (bus->isUp())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    return bus;
}

void PrivateSessionBus::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_daemon.processId());
    ::kill(-group, SIGTERM);
    if (!m_daemon.waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        m_daemon.waitForFinished(5000);
    }
    // A service it activated that did not leave with its bus.
    ::kill(-group, SIGKILL);
}

} // namespace tollvane::test
