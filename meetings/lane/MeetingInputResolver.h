#pragma once
#include "meetings/lane/MeetingInputDevicePolicy.h"
#include "platform/audio/PulseAudioDevices.h"

namespace tollvane {

// Asks the server and the call application's processes for what the input choice needs: the devices that exist
// now, the default input, the call processes (only when following the call app), and the ports behind the
// jack-mic risk. Blocks on the server: run it off the GUI thread.
struct MeetingInputResolver {
    struct Resolution {
        MeetingInputDevicePolicy::Choice choice;
        QStringList ignoredRecorders;
    };
    static Resolution resolveChoice(PulseAudioDevices& devices, const CallInputProcesses& calls, bool followCallApp,
        std::optional<uint32_t> userOverride);
    // The same with the user's pick kept by source name, as it survives replugging (a source's index does not).
    static Resolution resolveChoice(PulseAudioDevices& devices, const CallInputProcesses& calls, bool followCallApp,
        const QString& userOverrideSourceName);
    // The risk for the input `liveInputID` against the default output.
    static bool jackMicRisk(PulseAudioDevices& devices, uint32_t liveInputID);
    static JackMicRisk::Port portOf(const AudioDeviceInfo& device);
};

} // namespace tollvane
