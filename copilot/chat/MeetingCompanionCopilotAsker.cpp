#include "copilot/chat/MeetingCompanionCopilotAsker.h"

#include "copilot/chat/ChatController.h"
#include "copilot/chat/ChatGating.h"
#include "copilot/chat/MeetingAskPrompt.h"
#include "foundation/OffMainThread.h"
#include "meetings/finalize/TollvaneMeetingNotes.h"
#include "services/Prefs.h"

namespace tollvane {

MeetingCompanionCopilotAsker::MeetingCompanionCopilotAsker(MeetingStructuringRoute::Completions completions)
    : m_completions(std::move(completions))
    , m_receiver(std::make_unique<QObject>())
{
}

MeetingCompanionCopilotAsker::~MeetingCompanionCopilotAsker() = default;

QString MeetingCompanionCopilotAsker::effectiveProvider() const
{
    return ChatController::effectiveProvider();
}

MeetingCompanionAsker::Gate MeetingCompanionCopilotAsker::availability() const
{
    if (!Prefs::useClaude())
        return Gate::cleanupDisabled;
    return ChatGating::companionProviders().contains(effectiveProvider()) ? Gate::available : Gate::providerNotCloud;
}

QString MeetingCompanionCopilotAsker::systemPrompt(const QString& transcript) const
{
    return MeetingAskPrompt::systemPrompt(transcript);
}

QString MeetingCompanionCopilotAsker::userMessage(const QString& question, const QString& myThoughts) const
{
    return MeetingAskPrompt::userMessage(question, myThoughts);
}

void MeetingCompanionCopilotAsker::complete(
    const QString& system, const QString& user, std::function<void(std::optional<QString>)> done)
{
    const QString provider = effectiveProvider();
    const int context = MeetingAskPrompt::contextTokens(system, user);
    const MeetingStructuringRoute::Completions c = m_completions;
    std::function<std::optional<QString>()> work;
    if (provider == QLatin1String("tollvane")) {
        work = [] { return std::optional<QString>(); };
    } else if (provider == QLatin1String("ollama")) {
        work = [c, system, user, context] { return c.ollama ? c.ollama(system, user, context).text : std::nullopt; };
    } else if (provider == QLatin1String("builtin")) {
        work = [c, system, user, context] { return c.builtin ? c.builtin(system, user, context).text : std::nullopt; };
    } else if (provider == QLatin1String("openrouter")) {
        work = [c, system, user] {
            return c.openRouter ? c.openRouter(system, user, MeetingStructuringRoute::plainTimeout) : std::nullopt;
        };
    } else if (provider == QLatin1String("chatgpt")) {
        work = [c, system, user] { return c.chatgpt ? c.chatgpt(system, user) : std::nullopt; };
    } else {
        work = [c, system, user] { return c.claude ? c.claude(system, user, claudeTimeout) : std::nullopt; };
    }
    OffMainThread::onPool<std::optional<QString>>(m_receiver.get(), std::move(work), std::move(done));
}

TollvaneCloudAsk::Send MeetingCompanionCopilotAsker::cloudSend() const
{
    return [](const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done) {
        TollvaneMeetingNotes::processResult(body, timeout, std::move(done));
    };
}

} // namespace tollvane
