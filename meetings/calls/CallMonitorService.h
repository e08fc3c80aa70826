#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tollvane {

class CallMonitor;
struct CallSnapshot;
class CameraActivityMonitor;
class MarrowbeckBar;
class MeetingController;
class PulseAudioDevices;
class SerialQueue;
class Workspace;

// The live call monitor of the application: its own connection to the sound server, whose recording-stream
// events ask for a snapshot, and the serial queue the process lists are read on. Made with the meeting
// controller, started at launch once the first run is done and a detection switch is on.
class CallMonitorService {
public:
    CallMonitorService(MarrowbeckBar& bar, MeetingController& meeting);
    ~CallMonitorService();

    CallMonitor& monitor() const { return *m_monitor; }
    void start();
    // At least one of the five detection switches is on.
    static bool anyDetectionOn();
    // Where the browsers that record tell their tabs: a debugging port, else the session files under `home`
    // (read once per snapshot and browser profile set), else the window the browser shows. Blocks on the disk.
    static void readBrowsers(CallSnapshot& snapshot, const QString& home);
    // The titles of a process's windows as this session's desktop tells them: X11's window properties, a wlroots
    // compositor's window list (by the browser's app_id) or KWin's own through a script; none elsewhere (GNOME on
    // Wayland). Main thread; `workspace` outlives what this returns.
    static std::function<QStringList(qint64 pid, const QString& bundleID)> windowTitleReader(
        const Workspace& workspace);

private:
    std::unique_ptr<PulseAudioDevices> m_devices;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<CameraActivityMonitor> m_camera;
    std::unique_ptr<Workspace> m_workspace; // the browsers' window titles
    std::unique_ptr<CallMonitor> m_monitor;
};

} // namespace tollvane
