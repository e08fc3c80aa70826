#include "meetings/calls/CallResolution.h"

#include "meetings/callapp/CallAppSources.h"

namespace tollvane {

CallResolution CallResolution::resolve(
    const std::vector<TapScopePolicy::AudioProcess>& processes, const std::function<bool(CallSource)>& enabled)
{
    CallResolution out;
    for (const TapScopePolicy::AudioProcess& process : processes) {
        if (!process.isRunningInput)
            continue;
        const std::optional<CallSource> byID = CallAppSources::from(process.bundleID, std::nullopt);
        const std::optional<CallSource> source = byID ? byID : CallAppSources::from(process.bundleID, process.appBundleRoot);
        if (!source || !enabled(*source))
            continue;
        out.running.insert(*source);
        // The last process of a source gives its evidence.
        out.evidence.insert(*source, {process.bundleID.value_or(QStringLiteral("?")), QStringLiteral("bundle-id")});
        if (!byID)
            out.appBundleLines << CallSources::appBundleDetectionLine(
                *source, process.appBundleRoot.value_or(QString()), process.bundleID);
    }
    return out;
}

} // namespace tollvane
