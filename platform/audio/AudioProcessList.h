#pragma once
#include "platform/audio/TapScopePolicy.h"

#include <map>
#include <vector>

namespace tollvane {

// The processes using the sound server now, one record per process id in the server's order, and for each process
// that records the inputs it records from (source indices; monitors left out, as they are no input device).
struct AudioProcessList {
    std::vector<TapScopePolicy::AudioProcess> processes;
    std::map<uint32_t, std::vector<uint32_t>> inputDevicesByObjectID;

    // One stream as the server lists it: the client's process id, its id (Flatpak or desktop id, else the
    // binary's name) and its executable.
    struct Client {
        uint32_t pid = 0;
        QString bundleID;
        QString executable;
    };
    struct Recording {
        uint32_t source = 0;
        Client client;
        bool corked = false; // paused by its client: it records nothing now
    };
    // Streams without a process id are left out; recording a monitor, or a corked stream, is no input capture.
    static AudioProcessList from(const std::vector<Client>& playing, const std::vector<Recording>& recording,
        const std::vector<uint32_t>& monitorSources);
};

} // namespace tollvane
