#include "testing/HeadlessKWin.h"
#include "testing/PrivateSessionBus.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tollvane::test {

bool HeadlessKWin::mustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

HeadlessKWin::HeadlessKWin(const QString& busAddress)
    : m_bus(busAddress)
{
    start();
}

HeadlessKWin::HeadlessKWin()
{
    m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-kwin-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for KWin");
        return;
    }
    const QString dir = m_runtime->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), dir + QStringLiteral("/wayland-kwin"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_ownBus = std::make_unique<PrivateSessionBus>(env);
    if (!m_ownBus->isUp()) {
        m_error = QStringLiteral("no session bus for KWin: ") + m_ownBus->error();
        return;
    }
    m_bus = m_ownBus->address();
    start();
}

void HeadlessKWin::start()
{
    const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (kwin.isEmpty()) {
        m_error = QStringLiteral("kwin_wayland is not installed");
        return;
    }
    if (!m_runtime)
        m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tollvane-kwin-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no runtime folder for KWin");
        return;
    }
    const QString dir = m_runtime->path();
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString copy = dir + QStringLiteral("/kwin_wayland");
    if (!QFile::copy(kwin, copy)) {
        m_error = QStringLiteral("cannot copy kwin_wayland");
        return;
    }
    // No screen locker: a locked session would take the keyboard from every window.
    QDir().mkpath(dir + QStringLiteral("/config"));
    QFile locker(dir + QStringLiteral("/config/kscreenlockerrc"));
    if (locker.open(QIODevice::WriteOnly))
        locker.write("[Daemon]\nAutolock=false\nLockOnResume=false\n");
    locker.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q")); // software painting
    m_kwin = std::make_unique<QProcess>();
    m_kwin->setProcessEnvironment(env);
    m_kwin->setProcessChannelMode(QProcess::MergedChannels);
    m_kwin->start(copy,
        {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"),
            QStringLiteral("wayland-kwin"), QStringLiteral("--width"), QStringLiteral("1280"),
            QStringLiteral("--height"), QStringLiteral("800")});
    if (!m_kwin->waitForStarted(5000)) {
        m_error = QStringLiteral("KWin did not start: ") + m_kwin->errorString();
        return;
    }
    // Ready once its socket is there and it answers on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus, QStringLiteral("headless-kwin-probe"));
    const QDeadlineTimer deadline(scaledMs(20000));
    while (!deadline.hasExpired() && m_kwin->state() == QProcess::Running) {
        if (QFile::exists(dir + QStringLiteral("/wayland-kwin")) && bus.isConnected()
            && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"))) {
            m_socket = dir + QStringLiteral("/wayland-kwin");
            break;
        }
        m_kwin->waitForReadyRead(100);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("headless-kwin-probe"));
    if (m_socket.isEmpty())
        m_error = QStringLiteral("KWin did not come up: ") + QString::fromLocal8Bit(m_kwin->readAll()).right(800);
}

HeadlessKWin::~HeadlessKWin()
{
    if (m_kwin && m_kwin->state() != QProcess::NotRunning) {
        m_kwin->terminate();
        if (!m_kwin->waitForFinished(5000)) {
            m_kwin->kill();
            m_kwin->waitForFinished(2000);
        }
    }
    m_ownBus.reset(); // what it started (the portals) ends with it
}

void HeadlessKWin::into(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    env.remove(QStringLiteral("DISPLAY"));
}

} // namespace tollvane::test
