#include "meetings/callapp/ProcessInputDevices.h"

#include "platform/audio/AudioAppIds.h"
#include "platform/audio/PulseAudioDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

namespace tollvane {

std::vector<uint32_t> ProcessInputDevices::normalize(const std::vector<uint32_t>& ids)
{
    std::vector<uint32_t> out;
    for (uint32_t id : ids)
        if (id != 0 && std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    return out;
}

std::vector<CallAppMicFollowPlan::Candidate> ProcessInputDevices::candidates(
    const std::vector<TapScopePolicy::AudioProcess>& seeds,
    const std::map<uint32_t, std::vector<uint32_t>>& devicesByObjectID)
{
    std::vector<CallAppMicFollowPlan::Candidate> out;
    for (const auto& seed : seeds) {
        const auto found = devicesByObjectID.find(seed.objectID);
        out.push_back({seed.bundleID, seed.appBundleRoot,
            found == devicesByObjectID.end() ? std::vector<uint32_t> {} : normalize(found->second)});
    }
    return out;
}

ProcessInputDevices::Seeded ProcessInputDevices::seeded(
    const AudioProcessList& list, const Own& own, const QStringList& runningIDs)
{
    const auto seeds = TapScopePolicy::meetingAppSeedProcesses(list.processes, own.bundleID, own.appBundleRoot);
    QStringList audioIDs;
    for (const auto& process : list.processes)
        if (process.bundleID && !process.bundleID->isEmpty())
            audioIDs << *process.bundleID;
    return {candidates(seeds, list.inputDevicesByObjectID),
        AudioAppIds::hasWebKitAnchor(audioIDs) || AudioAppIds::hasWebKitAnchor(runningIDs)};
}

CallAppMicFollowPlan::Plan ProcessInputDevices::plan(const AudioProcessList& list,
    const std::optional<CallSource>& source, const Own& own, const QStringList& runningIDs)
{
    const Seeded s = seeded(list, own, runningIDs);
    return CallAppMicFollowPlan::choose(s.candidates, source, s.safariAnchored);
}

CallAppMicFollowPlan::Plan ProcessInputDevices::livePlan(
    PulseAudioDevices& devices, const std::optional<CallSource>& source, const Own& own)
{
    return plan(devices.audioProcesses(), source, own, runningProgramIDs());
}

ProcessInputDevices::Own ProcessInputDevices::thisProcess()
{
    const QString path = QCoreApplication::applicationFilePath();
    return {QFileInfo(path).fileName(), TapScopePolicy::appBundleRoot(path)};
}

CallAppMicFollowPlan::MuteProbeTarget ProcessInputDevices::liveMuteProbeTarget(
    PulseAudioDevices& devices, const std::optional<CallSource>& source, const Own& own)
{
    const Seeded s = seeded(devices.audioProcesses(), own, runningProgramIDs());
    return CallAppMicFollowPlan::muteProbeTarget(s.candidates, source, s.safariAnchored);
}

MeetingInputResolver::Resolution ProcessInputDevices::resolveChoice(PulseAudioDevices& devices, bool followCallApp,
    const std::optional<CallSource>& source, std::optional<uint32_t> userOverride, const Own& own)
{
    const CallAppMicFollowPlan::Plan plan
        = followCallApp ? livePlan(devices, source, own) : CallAppMicFollowPlan::Plan {};
    return MeetingInputResolver::resolveChoice(devices, PlannedCallInputProcesses(plan), followCallApp, userOverride);
}

QStringList ProcessInputDevices::runningProgramIDs()
{
    QStringList ids;
    const uint uid = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toUInt(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/") + entry).ownerId() != uid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (!name.isEmpty() && !ids.contains(name))
            ids << name;
    }
    return ids;
}

} // namespace tollvane
