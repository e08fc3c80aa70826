#pragma once
#include "dictation/DictationCleanupAdapters.h"

#include <chrono>

namespace tollvane {

// Gives the cleanup-health retry probe a way to reach each provider besides the Claude Code tool: the same
// adapters a dictation's cleanup uses, each made blocking for the probe's pool thread. The provider is called
// on the main thread, where its answer comes back; the pool thread waits for it up to `limit`. Installed once at
// launch; a provider the application has no adapter for stays unreachable.
struct DictationHealthProbes {
    static void install(
        const DictationCleanupServices& services, std::chrono::milliseconds limit = std::chrono::seconds(60));
};

} // namespace tollvane
