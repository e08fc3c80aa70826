#include "meetings/lane/MeetingInputResolver.h"

namespace tollvane {

MeetingInputResolver::Resolution MeetingInputResolver::resolveChoice(PulseAudioDevices& devices,
    const CallInputProcesses& calls, bool followCallApp, std::optional<uint32_t> userOverride)
{
    std::vector<uint32_t> available;
    for (const AudioDeviceIdentity& input : devices.inputDevices())
        available.push_back(input.id);
    const uint32_t defaultInput = devices.currentInputIdentity().id;
    const auto processes
        = followCallApp ? calls.callProcesses() : std::vector<MeetingInputDevicePolicy::CallProcess> {};
    return {MeetingInputDevicePolicy::choose(processes, defaultInput, userOverride, available),
        followCallApp ? calls.ignoredRecorders() : QStringList {}};
}

MeetingInputResolver::Resolution MeetingInputResolver::resolveChoice(PulseAudioDevices& devices,
    const CallInputProcesses& calls, bool followCallApp, const QString& userOverrideSourceName)
{
    std::optional<uint32_t> pick;
    if (const auto source = devices.sourceNamed(userOverrideSourceName); source && !source->isMonitor)
        pick = source->index;
    return resolveChoice(devices, calls, followCallApp, pick);
}

JackMicRisk::Port MeetingInputResolver::portOf(const AudioDeviceInfo& device)
{
    return {device.transport.kind == OutputTransport::Kind::builtIn, device.activePort, device.activePortIsHeadset};
}

bool MeetingInputResolver::jackMicRisk(PulseAudioDevices& devices, uint32_t liveInputID)
{
    if (liveInputID == 0)
        return false;
    const auto input = devices.source(liveInputID);
    const auto output = devices.defaultSink();
    if (!input || !output)
        return false;
    return JackMicRisk::evaluate(portOf(*input), portOf(*output));
}

} // namespace tollvane
