#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace tollvane {

// Which input a meeting records: the user's pick while it exists, else the one device the call application
// captures from, else the default input. Device ids are the audio server's source indices within a run; 0 is
// no particular device. Pure.
struct MeetingInputDevicePolicy {
    struct CallProcess {
        std::optional<QString> bundleID;
        std::vector<uint32_t> inputDeviceIDs;
        bool operator==(const CallProcess&) const = default;
    };
    enum class ReasonKind { followsCallApp, defaultInput, userOverride };
    struct Reason {
        ReasonKind kind = ReasonKind::defaultInput;
        QString bundleID; // followsCallApp only; "?" when the process had none
        bool operator==(const Reason&) const = default;
    };
    struct Choice {
        uint32_t deviceID = 0;
        Reason reason;
        bool operator==(const Choice&) const = default;
    };

    static Choice choose(const std::vector<CallProcess>& callProcesses, uint32_t defaultInput,
        std::optional<uint32_t> userOverride, const std::optional<std::vector<uint32_t>>& availableDeviceIDs);
    // "default", "user" or "follows-call-app:<bundle>"; "default" for no choice at all.
    static QString label(const std::optional<Choice>& choice);
};

// The call application's processes and the inputs they capture from: the call detection's plan gives them
// (PlannedCallInputProcesses). Without a call there are none, and the choice is the user's pick or the default
// input.
class CallInputProcesses {
public:
    virtual ~CallInputProcesses() = default;
    virtual std::vector<MeetingInputDevicePolicy::CallProcess> callProcesses() const = 0;
    virtual QStringList ignoredRecorders() const = 0;
};

class NoCallInputProcesses final : public CallInputProcesses {
public:
    std::vector<MeetingInputDevicePolicy::CallProcess> callProcesses() const override { return {}; }
    QStringList ignoredRecorders() const override { return {}; }
};

// The built-in card carries both the microphone and the headphones through one jack: a headset microphone
// port is active on a built-in input while a headphone port is active on the built-in default output.
struct JackMicRisk {
    struct Port {
        bool builtIn = false;
        QString activePortName; // the server's port name, such as "analog-input-headset-mic"
        bool activePortIsHeadset = false; // the port's own type says headset or headphones
    };
    static bool evaluate(std::optional<Port> input, std::optional<Port> output);
};

} // namespace tollvane
