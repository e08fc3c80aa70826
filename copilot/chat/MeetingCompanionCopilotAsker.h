#pragma once
#include "meetings/companion/views/MeetingCompanionAsker.h"
#include "meetings/finalize/MeetingStructuringRoute.h"

#include <QObject>
#include <memory>

namespace tollvane {

// The companion's asker: the chat's gate over the companion providers, the meeting prompt, one completion from
// the chosen provider (run off the main thread, answered on it) and the cloud's meeting task.
class MeetingCompanionCopilotAsker : public MeetingCompanionAsker {
public:
    explicit MeetingCompanionCopilotAsker(
        MeetingStructuringRoute::Completions completions = MeetingStructuringRoute::Completions::shared());
    ~MeetingCompanionCopilotAsker() override;

    QString effectiveProvider() const override;
    Gate availability() const override;
    QString systemPrompt(const QString& transcript) const override;
    QString userMessage(const QString& question, const QString& myThoughts) const override;
    void complete(
        const QString& system, const QString& user, std::function<void(std::optional<QString>)> done) override;
    TollvaneCloudAsk::Send cloudSend() const override;

    static constexpr double claudeTimeout = 30;

private:
    MeetingStructuringRoute::Completions m_completions;
    std::unique_ptr<QObject> m_receiver; // answers are dropped once the asker is gone
};

} // namespace tollvane
