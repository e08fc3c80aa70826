#include "meetings/lane/MeetingInputDeviceChoice.h"

#include "meetings/lane/MicSource.h"

namespace tollvane {

MeetingInputDeviceChoice::MeetingInputDeviceChoice(Log log)
    : m_log(std::move(log))
{
}

void MeetingInputDeviceChoice::reset()
{
    m_userOverride.reset();
    m_activeChoice.reset();
    m_live.reset();
    m_loggedIgnoredRecorders.clear();
    m_jackMicRisk = false;
}

void MeetingInputDeviceChoice::setInputDeviceOverride(std::optional<uint32_t> deviceID)
{
    m_userOverride = deviceID;
    m_log(QStringLiteral("meeting: mic menu picked ")
        + (deviceID ? QString::number(*deviceID) : QStringLiteral("follow the meeting app")));
}

void MeetingInputDeviceChoice::noteIgnoredRecorders(const QStringList& bundleIDs)
{
    for (const QString& id : bundleIDs) {
        if (m_loggedIgnoredRecorders.contains(id))
            continue;
        m_loggedIgnoredRecorders.insert(id);
        m_log(QStringLiteral("meeting(mic): ignored recorder ") + id);
    }
}

void MeetingInputDeviceChoice::refreshJackMicRisk(PulseAudioDevices& devices)
{
    m_jackMicRisk = m_live && m_live->id != 0 && MeetingInputResolver::jackMicRisk(devices, m_live->id);
}

void MeetingInputDeviceChoice::noteStarted(const AudioDeviceIdentity& live, PulseAudioDevices& devices)
{
    m_live = live;
    refreshJackMicRisk(devices);
}

void MeetingInputDeviceChoice::ingest(
    const MeetingInputResolver::Resolution& resolution, MicSource& mic, PulseAudioDevices& devices)
{
    noteIgnoredRecorders(resolution.ignoredRecorders);
    m_activeChoice = resolution.choice;
    const uint32_t device = resolution.choice.deviceID;
    if (device == 0 || (m_live && m_live->id == device)) {
        refreshJackMicRisk(devices);
        return;
    }
    const QString name = devices.deviceName(device).value_or(QStringLiteral("unknown"));
    if (const auto error = mic.switchInput(device)) {
        m_log(QStringLiteral("meeting: input device switch to %1 failed (%2), staying on %3")
                  .arg(name, *error, m_live ? m_live->name : QStringLiteral("the default input")));
        return;
    }
    m_live = AudioDeviceIdentity {device, name};
    refreshJackMicRisk(devices);
    m_log(QStringLiteral("meeting: input device -> %1 reason=%2")
              .arg(name, MeetingInputDevicePolicy::label(resolution.choice)));
}

} // namespace tollvane
