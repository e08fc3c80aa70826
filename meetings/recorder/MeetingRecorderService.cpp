#include "meetings/recorder/MeetingRecorderService.h"
#include "meetings/recorder/MeetingForensics.h"
#include "meetings/callapp/MeetingForensicsAXProbe.h"
#include "meetings/lane/MicSource.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/callapp/ProcessInputDevices.h"
#include "meetings/lane/SampleBuffer.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseSystemAudioCapture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace tollvane {

namespace {

template<typename F> auto onThreadOf(QObject* object, F work)
{
    decltype(work()) result {};
    QMetaObject::invokeMethod(
        object, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

ProcessInputDevices::Own ownProcess()
{
    return ProcessInputDevices::thisProcess();
}

} // namespace

MeetingRecorderService::MeetingRecorderService(Transcriber& transcriber, MuteProbe muteProbe)
    : m_devices(std::make_unique<PulseAudioDevices>())
    , m_micThread(std::make_unique<QThread>())
{
    m_micThread->setObjectName(QStringLiteral("com.marrowbeck.micsource"));
    m_micThread->start();
    m_mic = new MicSource(*m_devices);
    m_mic->moveToThread(m_micThread.get());
    MicSource* mic = m_mic;
    MeetingRecorder::MicLane lane {
        [mic](bool live) { return onThreadOf(mic, [&] { return mic->start(live, std::nullopt); }); },
        [mic] {
            onThreadOf(mic, [&] {
                mic->stop();
                return true;
            });
        },
        &m_mic->buffer(), [mic] { return onThreadOf(mic, [&] { return mic->liveDevice(); }); }};
    lane.startOn = [mic](bool live, std::optional<uint32_t> device) {
        return onThreadOf(mic, [&] { return mic->start(live, device); });
    };
    lane.switchInput = [mic](std::optional<uint32_t> device) {
        return onThreadOf(mic, [&] { return mic->switchInput(device); });
    };
    PulseAudioDevices* devices = m_devices.get();
    MeetingRecorder::Options options;
    options.inputDevices.resolve
        = [devices](bool followCallApp, std::optional<uint32_t> userOverride, const std::optional<CallSource>& source) {
              return ProcessInputDevices::resolveChoice(*devices, followCallApp, source, userOverride, ownProcess());
          };
    if (muteProbe)
        options.callMuteProbe = [devices, muteProbe = std::move(muteProbe)](const std::optional<CallSource>& source) {
            return muteProbe(*devices, source);
        };
    // The call's mute controls from its accessible tree follow the process lines; without the accessibility bus,
    // one line says so (logged once a capture, as an unchanged line).
    auto a11y = std::make_shared<std::optional<std::optional<QDBusConnection>>>();
    options.forensicsProbe = [devices, a11y] {
        const std::vector<TapScopePolicy::AudioProcess> processes = devices->audioProcesses().processes;
        QStringList lines = MeetingForensics::processLines(processes);
        const std::optional<MeetingForensicsAXProbe::Target> target
            = MeetingForensicsAXProbe::target(processes, ownProcess().bundleID);
        if (!target)
            return lines;
        if (!a11y->has_value())
            *a11y = MeetingForensicsAXProbe::accessibilityBus();
        if (!a11y->value())
            return lines << MeetingForensicsAXProbe::unavailableLine();
        return lines << MeetingForensicsAXProbe::snapshot(*a11y->value(), target->pid, target->windowLimit);
    };
    options.inputDevices.inputState = [devices](const QString& reason) { return devices->inputState(reason); };
    options.inputDevices.deviceName = [devices](uint32_t id) { return devices->deviceName(id); };
    options.inputDevices.outputRoute = [devices] { return devices->currentOutputRoute(); };
    options.inputDevices.jackMicRisk
        = [devices](uint32_t id) { return MeetingInputResolver::jackMicRisk(*devices, id); };
    m_systemBuffer = std::make_unique<SampleBuffer>();
    options.system.buffer = m_systemBuffer.get();
    // Called on the recorder's queue, which serializes start and stop.
    options.system.start = [this]() -> std::optional<QString> {
        PulseSystemAudioCapture::Options capture;
        capture.ownBundleID = ownProcess().bundleID;
        capture.ownAppBundleRoot = ownProcess().appBundleRoot;
        capture.log = [](const QString& line) { MarrowbeckLog::write(line); };
        capture.report = [](const QString& code, const QString& message) {
            ErrorReporter::report(ErrorArea::meeting, code, message);
        };
        m_system = std::make_unique<PulseSystemAudioCapture>(std::move(capture));
        SampleBuffer* buffer = m_systemBuffer.get();
        const std::optional<QString> error = m_system->start([buffer](std::span<const float> s) { buffer->append(s); });
        if (error)
            m_system.reset();
        return error;
    };
    options.system.stop = [this] {
        if (m_system)
            m_system->stop();
        m_system.reset();
    };
    m_recorder = std::make_unique<MeetingRecorder>(&transcriber, std::move(lane), std::move(options));
    MeetingRecorder::setShared(m_recorder.get());
}

MeetingRecorderService::~MeetingRecorderService()
{
    MeetingRecorder::setShared(nullptr);
    m_recorder.reset();
    MicSource* mic = m_mic;
    QMetaObject::invokeMethod(
        mic, [mic] { delete mic; }, Qt::BlockingQueuedConnection);
    m_micThread->quit();
    m_micThread->wait();
}

} // namespace tollvane
