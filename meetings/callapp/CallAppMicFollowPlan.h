#pragma once
#include "dictation/bar/CallSource.h"
#include "meetings/callapp/BrowserFamily.h"
#include "meetings/lane/MeetingInputDevicePolicy.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

namespace tollvane {

// Which of the processes capturing audio are the call application, which are other recording tools to set aside,
// and which browser's meeting tab could say whether the call is muted. Pure.
struct CallAppMicFollowPlan {
    struct Candidate {
        std::optional<QString> bundleID;
        std::optional<QString> appBundleRoot; // the executable's folder: ties helper processes to their program
        std::vector<uint32_t> inputDeviceIDs; // no zeros, no repeats, first-seen order
        bool operator==(const Candidate&) const = default;
    };
    struct Survivors {
        std::vector<Candidate> candidates;
        QStringList ignoredRecorders; // each once, first-seen order
    };
    struct Plan {
        std::vector<MeetingInputDevicePolicy::CallProcess> callProcesses;
        QStringList ignoredRecorders;
        bool operator==(const Plan&) const = default;
    };
    struct Browser {
        QString bundleID;
        BrowserFamily family;
        bool operator==(const Browser&) const = default;
    };
    struct Unavailable {
        QString bundleID; // the first call-application process, or "none"
        QString reason;
        bool operator==(const Unavailable&) const = default;
    };
    using MuteProbeTarget = std::variant<Browser, Unavailable>;

    static Survivors callAppProcesses(
        const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored);
    static Plan choose(
        const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored);
    // A native call application always gives `Unavailable`: only a browser's tab can be asked.
    static MuteProbeTarget muteProbeTarget(
        const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored);
};

} // namespace tollvane
