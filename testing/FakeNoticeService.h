#pragma once
// The desktop's notification service, played by the test on a session bus of its own (a private dbus-daemon), so
// what a program posts is read off the real wire: each notice with its hints, in order.
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

namespace tollvane::test {

struct ReceivedNotice {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
};

class FakeNoticeService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Starts the bus and takes the service's name on it; isUp() says whether both worked.
    FakeNoticeService();
    ~FakeNoticeService() override;

    bool isUp() const { return m_up; }
    QString address() const { return m_address; } // for DBUS_SESSION_BUS_ADDRESS or connectToBus
    // Gives the name up, leaving the bus: a desktop without a notification service.
    void withdraw();

    QList<ReceivedNotice> received;
    // "title: body", one a notice.
    QStringList notices() const;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_connection;
    bool m_up = false;
};

} // namespace tollvane::test
