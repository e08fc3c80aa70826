#include "meetings/lane/MeetingInputDevicePolicy.h"

#include <algorithm>

namespace tollvane {

MeetingInputDevicePolicy::Choice MeetingInputDevicePolicy::choose(const std::vector<CallProcess>& callProcesses,
    uint32_t defaultInput, std::optional<uint32_t> userOverride,
    const std::optional<std::vector<uint32_t>>& availableDeviceIDs)
{
    const auto available = [&](uint32_t id) {
        return !availableDeviceIDs
            || std::find(availableDeviceIDs->begin(), availableDeviceIDs->end(), id) != availableDeviceIDs->end();
    };
    if (userOverride && *userOverride != 0 && available(*userOverride))
        return {*userOverride, {ReasonKind::userOverride, {}}};
    std::vector<std::pair<uint32_t, QString>> devices;
    for (const CallProcess& process : callProcesses) {
        const QString bundle
            = process.bundleID && !process.bundleID->isEmpty() ? *process.bundleID : QStringLiteral("?");
        for (uint32_t id : process.inputDeviceIDs) {
            if (id == 0 || !available(id))
                continue;
            if (std::none_of(devices.begin(), devices.end(), [id](const auto& d) { return d.first == id; }))
                devices.emplace_back(id, bundle);
        }
    }
    if (devices.size() == 1)
        return {devices.front().first, {ReasonKind::followsCallApp, devices.front().second}};
    return {defaultInput, {ReasonKind::defaultInput, {}}};
}

QString MeetingInputDevicePolicy::label(const std::optional<Choice>& choice)
{
    if (!choice)
        return QStringLiteral("default");
    switch (choice->reason.kind) {
    case ReasonKind::userOverride:
        return QStringLiteral("user");
    case ReasonKind::followsCallApp:
        return QStringLiteral("follows-call-app:") + choice->reason.bundleID;
    case ReasonKind::defaultInput:
        break;
    }
    return QStringLiteral("default");
}

bool JackMicRisk::evaluate(std::optional<Port> input, std::optional<Port> output)
{
    if (!input || !output || !input->builtIn || !output->builtIn)
        return false;
    const QString in = input->activePortName.trimmed().toLower();
    const QString out = output->activePortName.trimmed().toLower();
    const bool headsetMic = input->activePortIsHeadset || in.contains(QLatin1String("headset-mic"))
        || in.contains(QLatin1String("headphone-mic"));
    const bool headphones = output->activePortIsHeadset || out.contains(QLatin1String("headphones"));
    return headsetMic && headphones;
}

} // namespace tollvane
