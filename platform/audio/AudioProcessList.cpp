#include "platform/audio/AudioProcessList.h"

#include <algorithm>

namespace tollvane {

AudioProcessList AudioProcessList::from(const std::vector<Client>& playing, const std::vector<Recording>& recording,
    const std::vector<uint32_t>& monitorSources)
{
    AudioProcessList out;
    const auto add = [&out](const Client& client, bool input) -> TapScopePolicy::AudioProcess* {
        if (client.pid == 0)
            return nullptr;
        auto found = std::find_if(
            out.processes.begin(), out.processes.end(), [&](const auto& p) { return p.objectID == client.pid; });
        if (found == out.processes.end()) {
            TapScopePolicy::AudioProcess p;
            p.objectID = client.pid;
            if (!client.bundleID.isEmpty())
                p.bundleID = client.bundleID;
            p.appBundleRoot = TapScopePolicy::appBundleRoot(client.executable);
            out.processes.push_back(p);
            found = out.processes.end() - 1;
        }
        found->isRunningInput = found->isRunningInput || input;
        return &*found;
    };
    for (const Client& client : playing)
        add(client, false);
    for (const Recording& r : recording) {
        const bool monitor = std::find(monitorSources.begin(), monitorSources.end(), r.source) != monitorSources.end();
        if (!add(r.client, !monitor && !r.corked) || monitor)
            continue;
        auto& devices = out.inputDevicesByObjectID[r.client.pid];
        if (std::find(devices.begin(), devices.end(), r.source) == devices.end())
            devices.push_back(r.source);
    }
    return out;
}

} // namespace tollvane
