#pragma once
#include "meetings/lane/MeetingInputResolver.h"
#include "platform/audio/AudioDevices.h"

#include <QSet>
#include <functional>
#include <optional>

namespace tollvane {

class MicSource;

// The recorder's side of the input choice: the user's pick, the last choice, the device the microphone records
// from, the recording tools already reported and the jack-mic risk. It applies each resolution to the microphone
// source. Used on the recorder's thread only.
class MeetingInputDeviceChoice {
public:
    using Log = std::function<void(const QString&)>;
    explicit MeetingInputDeviceChoice(Log log);

    // A new capture starts with nothing chosen; pause and resume keep it all.
    void reset();
    // "meeting: mic menu picked <id>|follow the meeting app"
    void setInputDeviceOverride(std::optional<uint32_t> deviceID);
    std::optional<uint32_t> userInputDeviceOverride() const { return m_userOverride; }

    // Applies one resolution: switches the source when the choice names another device. A failed switch leaves
    // the source on its device ("… failed (<why>), staying on <device>"); the next resolution tries again.
    void ingest(const MeetingInputResolver::Resolution& resolution, MicSource& mic, PulseAudioDevices& devices);
    // After the source started (or resumed) on the choice: what it records from now.
    void noteStarted(const AudioDeviceIdentity& live, PulseAudioDevices& devices);

    std::optional<MeetingInputDevicePolicy::Choice> activeInputChoice() const { return m_activeChoice; }
    std::optional<AudioDeviceIdentity> liveInputDeviceIdentity() const { return m_live; }
    bool jackMicRisk() const { return m_jackMicRisk; }

private:
    void noteIgnoredRecorders(const QStringList& bundleIDs);
    void refreshJackMicRisk(PulseAudioDevices& devices);

    Log m_log;
    std::optional<uint32_t> m_userOverride;
    std::optional<MeetingInputDevicePolicy::Choice> m_activeChoice;
    std::optional<AudioDeviceIdentity> m_live;
    QSet<QString> m_loggedIgnoredRecorders;
    bool m_jackMicRisk = false;
};

} // namespace tollvane
