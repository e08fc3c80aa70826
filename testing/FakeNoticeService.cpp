#include "testing/FakeNoticeService.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QStandardPaths>

namespace tollvane::test {

FakeNoticeService::FakeNoticeService()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    // The address is the daemon's first line; a busy machine may take a while to print it.
    for (QDeadlineTimer deadline(20000); !m_daemon.canReadLine() && !deadline.hasExpired();)
        m_daemon.waitForReadyRead(200);
    if (!m_daemon.canReadLine())
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_connection = QStringLiteral("fake-notices-%1").arg(quintptr(this), 0, 16);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connection);
    m_up = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNoticeService::~FakeNoticeService()
{
    if (!m_connection.isEmpty()) {
        QDBusConnection::connectToBus(m_address, m_connection)
            .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(m_connection);
    }
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

void FakeNoticeService::withdraw()
{
    if (!m_connection.isEmpty())
        QDBusConnection::connectToBus(m_address, m_connection)
            .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

QStringList FakeNoticeService::notices() const
{
    QStringList out;
    for (const ReceivedNotice& n : received)
        out << n.summary + QStringLiteral(": ") + n.body;
    return out;
}

uint FakeNoticeService::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
    const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
{
    received.append({appName, replacesId, summary, body, hints, timeout});
    return uint(received.size());
}

} // namespace tollvane::test
