#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace tollvane {

// Whether a camera is in use in some process: the video devices' open and close events (inotify) and, at each,
// which processes hold a device open. Off unless "cameraActivityDetectionEnabled"; never polls. Main thread.
class CameraActivityMonitor : public QObject {
    Q_OBJECT
public:
    // `devDir` holds the "video*" devices and `procDir` the processes; tests give folders of their own.
    explicit CameraActivityMonitor(QString devDir = QStringLiteral("/dev"), QString procDir = QStringLiteral("/proc"),
        QObject* parent = nullptr);
    ~CameraActivityMonitor() override;

    // Installs the watches once, when the switch is on (`enabled` as read by the caller); later calls do nothing.
    void start(bool enabled);
    bool isActive() const { return m_active; }

signals:
    void activeChanged(bool active);

private:
    void readEvents();
    void refreshDeviceWatches();
    void recompute();

    QString m_devDir;
    QString m_procDir;
    int m_fd = -1;
    int m_devWatch = -1;
    QHash<int, QString> m_deviceWatches; // watch descriptor → device path
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
    bool m_active = false;
};

} // namespace tollvane
