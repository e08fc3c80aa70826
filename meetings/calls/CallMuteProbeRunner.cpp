#include "meetings/calls/CallMuteProbeRunner.h"

#include "meetings/callapp/ProcessInputDevices.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "meetings/calls/DevToolsClient.h"
#include "platform/audio/PulseAudioDevices.h"

namespace tollvane {

CallMuteFollow::ProbeResult CallMuteProbeRunner::probe(PulseAudioDevices& devices, const std::optional<CallSource>& source)
{
    CallMuteFollow::ProbeResult out;
    const CallAppMicFollowPlan::MuteProbeTarget target
        = ProcessInputDevices::liveMuteProbeTarget(devices, source, ProcessInputDevices::thisProcess());
    if (const auto* none = std::get_if<CallAppMicFollowPlan::Unavailable>(&target)) {
        out.targetUnavailable = true;
        out.source = none->bundleID;
        out.unavailableReason = none->reason;
        return out;
    }
    const auto& browser = std::get<CallAppMicFollowPlan::Browser>(target);
    out.source = browser.bundleID;
    std::optional<quint16> port;
    if (const std::optional<AudioProcessList> list = devices.readAudioProcesses())
        for (const TapScopePolicy::AudioProcess& p : list->processes)
            if (p.isRunningInput && p.bundleID == browser.bundleID)
                if ((port = DevToolsClient::portOfProcess(p.objectID)))
                    break;
    if (!port) {
        out.unavailableReason = QStringLiteral("browser has no remote-debugging port");
        return out;
    }
    const BrowserMuteProbe::Outcome outcome = BrowserMuteProbe::run(*port);
    out.result = outcome.text;
    out.unavailableReason = outcome.unavailableReason;
    out.tookMs = outcome.tookMs;
    out.timedOut = outcome.timedOut;
    return out;
}

} // namespace tollvane
