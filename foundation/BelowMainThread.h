#pragma once
#include <functional>

class QThreadPool;

namespace tollvane {

// Work put off until after a change (indexes and the graph rebuilt over the whole vault) runs below the main thread:
// on a machine whose cores it fills, the window would otherwise take turns with it for every frame, and a note
// opened meanwhile shows late by as much as the vault is large.
struct BelowMainThread {
    // The calling thread runs at a lower priority from now on; once per thread.
    static void lower();
    // `job` on `pool` (at the pool's `priority` among its queued jobs), its thread lowered first.
    static void start(QThreadPool& pool, std::function<void()> job, int priority = 0);
};

} // namespace tollvane
