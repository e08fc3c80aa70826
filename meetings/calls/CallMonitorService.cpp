#include "meetings/calls/CallMonitorService.h"

#include "dictation/controller/DictationController.h"
#include "foundation/SerialQueue.h"
#include "meetings/callapp/BrowserFamily.h"
#include "meetings/calls/CallMonitor.h"
#include "meetings/calls/CameraActivityMonitor.h"
#include "meetings/calls/ChromiumSessionTabs.h"
#include "meetings/calls/DevToolsClient.h"
#include "meetings/calls/FirefoxSessionTabs.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/windows/Workspace.h"
#include "services/Notifier.h"
#include "services/Prefs.h"

#include <QDir>

namespace tollvane {

CallMonitorService::CallMonitorService(MarrowbeckBar& bar, MeetingController& meeting)
    : m_devices(std::make_unique<PulseAudioDevices>())
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.tollvane.callmonitor.snapshot")))
    , m_camera(std::make_unique<CameraActivityMonitor>())
    , m_workspace(Workspace::createForSession())
{
    CallMonitor::Hooks hooks;
    PulseAudioDevices* devices = m_devices.get();
    hooks.gather = [devices]() -> std::optional<CallSnapshot> {
        std::optional<AudioProcessList> list = devices->readAudioProcesses();
        if (!list)
            return std::nullopt;
        CallSnapshot snapshot;
        snapshot.processes = std::move(list->processes);
        readBrowsers(snapshot, QDir::homePath());
        return snapshot;
    };
    SerialQueue* queue = m_queue.get();
    hooks.gatherOn = [queue](std::function<void()> job) { queue->async(std::move(job)); };
    hooks.dictationBusy = [] {
        const DictationController& dictation = DictationController::shared();
        return dictation.isRecording() || dictation.processing();
    };
    Workspace* workspace = m_workspace.get();
    hooks.windowTitle = [workspace](qint64 pid) -> std::optional<QString> {
        return workspace->isAvailable() ? workspace->focusedWindowTitle(pid) : std::nullopt;
    };
    hooks.cameraActive = [camera = m_camera.get()] { return camera->isActive(); };
    hooks.notify = [](const QString& title, const QString& body) { Notifier::warn(title, body); };
    m_monitor = std::make_unique<CallMonitor>(bar, meeting, std::move(hooks));
    QObject::connect(devices, &PulseAudioDevices::recordingStreamsChanged, m_monitor.get(),
        &CallMonitor::requestSnapshot);
}

CallMonitorService::~CallMonitorService()
{
    // The monitor goes first, so no snapshot is handed to it; then the queue finishes a read in flight, before
    // the connection it reads goes.
    m_monitor.reset();
    m_workspace.reset();
    m_camera.reset();
    m_queue.reset();
    m_devices.reset();
}

void CallMonitorService::start()
{
    if (m_monitor->installed())
        return;
    m_monitor->start();
    m_camera->start(Prefs::cameraActivityDetectionEnabled());
}

void CallMonitorService::readBrowsers(CallSnapshot& snapshot, const QString& home)
{
    std::optional<QList<BrowserTab>> firefoxTabs; // read once per snapshot
    QHash<QStringList, QList<BrowserTab>> chromiumTabs; // by user-data folders, read once per snapshot
    for (const TapScopePolicy::AudioProcess& p : snapshot.processes) {
        if (!p.isRunningInput || !p.bundleID)
            continue;
        if (FirefoxSessionTabs::isFirefox(p.bundleID)) {
            if (!firefoxTabs)
                firefoxTabs = FirefoxSessionTabs::openTabs(home);
            snapshot.storedTabs.insert(p.objectID, *firefoxTabs);
            continue;
        }
        if (!BrowserFamilyInfo::from(*p.bundleID, false))
            continue;
        if (const auto port = DevToolsClient::portOfProcess(p.objectID)) {
            snapshot.debugPorts.insert(p.objectID, *port);
            continue;
        }
        const qint64 root = BrowserWindowTitle::browserRootProcess(p.objectID);
        snapshot.windowOwners.insert(p.objectID, root);
        const QStringList dirs = ChromiumSessionTabs::userDataDirs(*p.bundleID, ChromiumSessionTabs::argumentsOf(root), home);
        auto known = chromiumTabs.constFind(dirs);
        if (known == chromiumTabs.constEnd())
            known = chromiumTabs.insert(dirs, ChromiumSessionTabs::openTabs(dirs, QDeadlineTimer(ChromiumSessionTabs::readLimitMs)));
        snapshot.storedTabs.insert(p.objectID, *known);
    }
}

bool CallMonitorService::anyDetectionOn()
{
    return Prefs::detectSlackHuddles() || Prefs::detectTeams() || Prefs::detectZoom() || Prefs::detectGoogleMeet()
        || Prefs::detectDiscord();
}

} // namespace tollvane
