#pragma once
#include "cleanup/CleanupRouting.h"

#include <atomic>
#include <memory>

namespace tollvane {

// Cancels an early window job at the two points where it looks: before it asks for a slot, and when the slot
// is granted. A call already under way runs to its end.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Cleans a dictation's windows through the shared pools, one result per window in window order.
struct WindowCleanup {
    // The window job: a slot of the provider's pool, the provider call with its prompt, the guard, then the
    // slot back. With `cancel` set the job is an early one: it gives up (unreachable) when cancelled, and in
    // local-only mode it sends nothing to any provider but the built-in one.
    static void job(const QString& provider, const QString& window, const QStringList& glossary,
        CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
        std::function<void(CleanupWindowing::WindowResult)> done, CancelFlag cancel = nullptr);

    static void cleanWindowsThroughPool(const QStringList& windows, const QStringList& glossary,
        const QString& provider, CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
        std::function<void(QList<CleanupWindowing::WindowResult>)> done);
};

} // namespace tollvane
