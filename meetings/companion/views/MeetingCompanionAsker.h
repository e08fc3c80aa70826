#pragma once
#include "meetings/finalize/TollvaneCloudAsk.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// What a question about the running meeting needs of the layers above the meetings: whether asking is possible
// with the current settings, the provider, the prompt's two texts and one completion. Implemented where the
// copilot's gate and prompt and the providers are seen, and installed by the application; the companion model
// keeps the thread and decides the rest.
class MeetingCompanionAsker {
public:
    enum class Gate { available, cleanupDisabled, providerNotCloud };
    virtual ~MeetingCompanionAsker() = default;
    // Read afresh on each call.
    virtual QString effectiveProvider() const = 0;
    virtual Gate availability() const = 0;
    virtual QString systemPrompt(const QString& transcript) const = 0;
    virtual QString userMessage(const QString& question, const QString& myThoughts) const = 0;
    // One completion from the effective provider other than the cloud; none when no text came. `done` runs on the
    // main thread.
    virtual void complete(
        const QString& system, const QString& user, std::function<void(std::optional<QString>)> done) = 0;
    // The cloud service's meeting task.
    virtual TollvaneCloudAsk::Send cloudSend() const = 0;
};

} // namespace tollvane
