#include "meetings/callapp/CallAppMicFollowPlan.h"

#include "meetings/callapp/CallAppSources.h"
#include "platform/audio/AudioAppIds.h"

namespace tollvane {

namespace {

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<BrowserFamily> browserOf(const std::optional<QString>& bundleID, bool safariAnchored)
{
    return nonEmpty(bundleID) ? BrowserFamilyInfo::from(*bundleID, safariAnchored) : std::nullopt;
}

} // namespace

CallAppMicFollowPlan::Survivors CallAppMicFollowPlan::callAppProcesses(
    const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored)
{
    Survivors out;
    for (const Candidate& candidate : candidates) {
        if (nonEmpty(candidate.bundleID) && AudioAppIds::isRecorder(candidate.bundleID)) {
            if (!out.ignoredRecorders.contains(*candidate.bundleID))
                out.ignoredRecorders << *candidate.bundleID;
            continue;
        }
        bool keep = true;
        if (source && CallAppSources::isBrowserOnly(*source))
            keep = browserOf(candidate.bundleID, safariAnchored).has_value();
        else if (source)
            keep = CallAppSources::from(candidate.bundleID, candidate.appBundleRoot) == source;
        if (keep)
            out.candidates.push_back(candidate);
    }
    return out;
}

CallAppMicFollowPlan::Plan CallAppMicFollowPlan::choose(
    const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored)
{
    const Survivors survivors = callAppProcesses(candidates, source, safariAnchored);
    Plan plan;
    for (const Candidate& candidate : survivors.candidates)
        plan.callProcesses.push_back({candidate.bundleID, candidate.inputDeviceIDs});
    plan.ignoredRecorders = survivors.ignoredRecorders;
    return plan;
}

CallAppMicFollowPlan::MuteProbeTarget CallAppMicFollowPlan::muteProbeTarget(
    const std::vector<Candidate>& candidates, const std::optional<CallSource>& source, bool safariAnchored)
{
    const Survivors survivors = callAppProcesses(candidates, source, safariAnchored);
    for (const Candidate& candidate : survivors.candidates)
        if (const auto family = browserOf(candidate.bundleID, safariAnchored))
            return Browser {*candidate.bundleID, *family};
    QString first = QStringLiteral("none");
    for (const Candidate& candidate : survivors.candidates) {
        if (nonEmpty(candidate.bundleID)) {
            first = *candidate.bundleID;
            break;
        }
    }
    return Unavailable {first, QStringLiteral("no in-family browser")};
}

} // namespace tollvane
