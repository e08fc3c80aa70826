#include "meetings/calls/CallMonitorService.h"

#include "dictation/controller/DictationController.h"
#include "foundation/SerialQueue.h"
#include "meetings/callapp/BrowserFamily.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "meetings/calls/CallMonitor.h"
#include "meetings/calls/CameraActivityMonitor.h"
#include "meetings/calls/ChromiumSessionTabs.h"
#include "meetings/calls/DevToolsClient.h"
#include "meetings/calls/FirefoxSessionTabs.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/wayland/ForeignToplevels.h"
#include "platform/windows/KWinWindowTitles.h"
#include "platform/windows/Workspace.h"
#include "platform/x11/X11Connection.h"
#include "services/Notifier.h"
#include "services/Prefs.h"

#include <QDBusConnection>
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
    // Asked for at the first browser call: a script in KWin only once there is a call to watch.
    auto reader = std::make_shared<std::optional<std::function<QStringList(qint64, const QString&)>>>();
    hooks.windowTitles = [reader, workspace = m_workspace.get()](qint64 pid, const QString& bundleID) {
        if (!*reader)
            *reader = windowTitleReader(*workspace);
        return **reader ? (**reader)(pid, bundleID) : QStringList {};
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
    QHash<QStringList, ChromiumSessionTabs::Open> chromiumTabs; // by user-data folders, read once per snapshot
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
        if (known == chromiumTabs.constEnd()) {
            // Where the browser's start cannot be read, each profile's newest file is taken as it is.
            const qint64 started = ChromiumSessionTabs::startedMs(root).value_or(0);
            known = chromiumTabs.insert(
                dirs, ChromiumSessionTabs::openTabs(dirs, started, QDeadlineTimer(ChromiumSessionTabs::readLimitMs)));
        }
        snapshot.storedTabs.insert(p.objectID, known->tabs);
        snapshot.storedTabsWrittenMs.insert(p.objectID, known->writtenMs);
    }
}

std::function<QStringList(qint64, const QString&)> CallMonitorService::windowTitleReader(const Workspace& workspace)
{
    if (!X11Connection::waylandSession())
        return [&workspace](qint64 pid, const QString&) {
            return workspace.isAvailable() ? workspace.windowTitles(pid) : QStringList {};
        };
    QString error;
    // A wlroots compositor lists every window with its app_id, but not its process.
    if (std::shared_ptr<ForeignToplevels> toplevels = ForeignToplevels::open(&error))
        return [toplevels](qint64, const QString& bundleID) {
            return toplevels->titles(
                [&](const QString& appId) { return ChromiumSessionTabs::sameBrowser(bundleID, appId); });
        };
    if (std::shared_ptr<KWinWindowTitles> kwin = KWinWindowTitles::start(QDBusConnection::sessionBus(), &error))
        return [kwin](qint64 pid, const QString&) { return kwin->titles(pid); };
    return {};
}

bool CallMonitorService::anyDetectionOn()
{
    return Prefs::detectSlackHuddles() || Prefs::detectTeams() || Prefs::detectZoom() || Prefs::detectGoogleMeet()
        || Prefs::detectDiscord();
}

} // namespace tollvane
