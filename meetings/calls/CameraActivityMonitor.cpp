#include "meetings/calls/CameraActivityMonitor.h"

#include "diagnostics/MarrowbeckLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tollvane {

CameraActivityMonitor::CameraActivityMonitor(QString devDir, QString procDir, QObject* parent)
    : QObject(parent)
    , m_devDir(std::move(devDir))
    , m_procDir(std::move(procDir))
{
}

CameraActivityMonitor::~CameraActivityMonitor()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void CameraActivityMonitor::start(bool enabled)
{
    if (!enabled || m_installed)
        return;
    m_installed = true; // also after a failure: no retry
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0)
        m_devWatch = inotify_add_watch(m_fd, QFile::encodeName(m_devDir).constData(), IN_CREATE | IN_DELETE);
    if (m_fd < 0 || m_devWatch < 0) {
        MarrowbeckLog::write(QStringLiteral("camera-activity: device-list listener install failed (%1)").arg(-errno));
    } else {
        MarrowbeckLog::write(QStringLiteral("camera-activity: watching for camera-running-state changes"));
    }
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &CameraActivityMonitor::readEvents);
    }
    refreshDeviceWatches();
}

void CameraActivityMonitor::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool devicesChanged = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->wd == m_devWatch && event->len > 0
                && QString::fromLocal8Bit(event->name).startsWith(QLatin1String("video")))
                devicesChanged = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (devicesChanged)
        refreshDeviceWatches();
    else
        recompute();
}

void CameraActivityMonitor::refreshDeviceWatches()
{
    QSet<QString> present;
    for (const QFileInfo& info : QDir(m_devDir).entryInfoList({QStringLiteral("video*")}, QDir::System | QDir::Files))
        present.insert(info.absoluteFilePath());
    for (auto it = m_deviceWatches.begin(); it != m_deviceWatches.end();) {
        if (present.contains(it.value())) {
            ++it;
            continue;
        }
        inotify_rm_watch(m_fd, it.key());
        it = m_deviceWatches.erase(it);
    }
    const QList<QString> watched = m_deviceWatches.values();
    for (const QString& path : present) {
        if (watched.contains(path) || m_fd < 0)
            continue;
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
        if (wd >= 0) // a device whose watch fails is tried again at the next change of the list
            m_deviceWatches.insert(wd, path);
    }
    recompute();
}

void CameraActivityMonitor::recompute()
{
    // Who holds a watched device open now, read from the processes' open files: an open or close event says
    // that something changed, not how many still hold it.
    QSet<QString> devices;
    for (const QString& path : m_deviceWatches)
        devices.insert(path);
    bool active = false;
    if (!devices.isEmpty()) {
        const QStringList pids = QDir(m_procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            if (active)
                break;
            bool numeric = false;
            pid.toLongLong(&numeric);
            if (!numeric)
                continue;
            const QDir fds(m_procDir + u'/' + pid + QStringLiteral("/fd"));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
                if (fd.isSymLink() && devices.contains(fd.symLinkTarget())) {
                    active = true;
                    break;
                }
            }
        }
    }
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}

} // namespace tollvane
