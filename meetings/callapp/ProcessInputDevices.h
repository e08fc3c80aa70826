#pragma once
#include "meetings/callapp/CallAppMicFollowPlan.h"
#include "meetings/lane/MeetingInputResolver.h"
#include "platform/audio/AudioProcessList.h"

namespace tollvane {

class PulseAudioDevices;

// The live side of the call-app choice: the sound server's processes and the inputs each records from, made into
// candidates for CallAppMicFollowPlan. Queries block on the server and never fail (a list that cannot be read
// gives no candidates): call them off the GUI thread.
struct ProcessInputDevices {
    struct Own {
        std::optional<QString> bundleID;
        std::optional<QString> appBundleRoot;
    };

    // This application's own process, which is never the call application.
    static Own thisProcess();

    static std::vector<uint32_t> normalize(const std::vector<uint32_t>& ids);
    static std::vector<CallAppMicFollowPlan::Candidate> candidates(
        const std::vector<TapScopePolicy::AudioProcess>& seeds,
        const std::map<uint32_t, std::vector<uint32_t>>& devicesByObjectID);
    // The processes that capture input and are not this application, as candidates, and whether the WebKit browser
    // runs (among the audio processes, or else among `runningIDs`).
    struct Seeded {
        std::vector<CallAppMicFollowPlan::Candidate> candidates;
        bool safariAnchored = false;
    };
    static Seeded seeded(const AudioProcessList& list, const Own& own, const QStringList& runningIDs);
    static CallAppMicFollowPlan::Plan plan(const AudioProcessList& list, const std::optional<CallSource>& source,
        const Own& own, const QStringList& runningIDs);
    static CallAppMicFollowPlan::Plan livePlan(
        PulseAudioDevices& devices, const std::optional<CallSource>& source, const Own& own);
    static CallAppMicFollowPlan::MuteProbeTarget liveMuteProbeTarget(
        PulseAudioDevices& devices, const std::optional<CallSource>& source, const Own& own);
    // The input a meeting records: the user's pick, else the call application's input (when following it), else
    // the default input.
    static MeetingInputResolver::Resolution resolveChoice(PulseAudioDevices& devices, bool followCallApp,
        const std::optional<CallSource>& source, std::optional<uint32_t> userOverride, const Own& own);
    // The names of this user's running programs, for the WebKit browser's anchor.
    static QStringList runningProgramIDs();
};

// A plan's processes as the input choice reads them.
class PlannedCallInputProcesses final : public CallInputProcesses {
public:
    explicit PlannedCallInputProcesses(CallAppMicFollowPlan::Plan plan)
        : m_plan(std::move(plan))
    {
    }
    std::vector<MeetingInputDevicePolicy::CallProcess> callProcesses() const override { return m_plan.callProcesses; }
    QStringList ignoredRecorders() const override { return m_plan.ignoredRecorders; }

private:
    CallAppMicFollowPlan::Plan m_plan;
};

} // namespace tollvane
