#pragma once
#include "cleanup/CleanupHealthModel.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The cleanup-health retry probe the application installs as CleanupHealthRetry's probe: one short cleanup of
// "ping" through the provider a dictation would use, reporting only whether it answered. Local-only mode sends
// nothing for any provider but the built-in model and answers skipped. Only the Claude Code provider looks for
// the Claude Code tool. Stateless; callable any number of times at once.
struct CleanupHealthProbe {
    static constexpr const char* sample = "ping";

    // One provider's cleanup of a raw text: the answer, or nothing when it gave none. Blocks; runs on the thread
    // pool. The providers other than Claude Code install theirs; a provider without one is unreachable.
    using Completion = std::function<std::optional<QString>(const QString& raw)>;
    static void setCompletion(const QString& providerKey, Completion completion);

    // "claude", "chatgpt", ... and "claude" for none: the key the cleanup route dispatches on.
    static QString providerKey(CleanupHealth::Provider provider);

    // Answers on the main thread.
    static void probe(CleanupHealth::Provider provider, std::function<void(CleanupHealthRetry::ProbeOutcome)> done);
    // The same, blocking the calling thread (not the main thread).
    static CleanupHealthRetry::ProbeOutcome probeNow(CleanupHealth::Provider provider);
};

} // namespace tollvane
