#include "copilot/agent/CopilotAgentEngine.h"
#include "copilot/agent/AgentSystemPrompt.h"
#include "copilot/agent/CopilotReadTools.h"

#include "cleanup/claude/ClaudeCleaner.h"
#include "platform/http/HttpClient.h"
#include "providers/BundledLocalModel.h"
#include "providers/CodexProvider.h"
#include "providers/LlamaCppEngine.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "services/Prefs.h"

namespace tollvane {

namespace {

constexpr int agentContextTokens = 16384;

std::optional<QString> askOllama(const QString& system, const QString& user, const QString& model)
{
    const CopilotTurnContext& context = CopilotTurnContext::current();
    const std::shared_ptr<AgentStreamRelay> relay = context.relay;
    if (!relay)
        return CopilotTurnContext::awaitReply(
            [&](CopilotTurnContext::Reply reply) {
                OllamaProvider::shared().complete(system, user, {}, model, Prefs::ollamaBaseURL(), 60,
                    agentContextTokens, [reply](OllamaProvider::Result result) { reply(result.text); });
            },
            context.cancellation);
    std::shared_ptr<HttpStream> stream;
    std::mutex streamLock;
    // A stopped turn ends the request as well as the wait.
    CancelSubscription stop(context.cancellation, [&] {
        std::lock_guard guard(streamLock);
        if (stream)
            stream->cancel();
    });
    return CopilotTurnContext::awaitReply(
        [&](CopilotTurnContext::Reply reply) {
            auto started = OllamaProvider::shared().completeStreaming(system, user, {}, model, Prefs::ollamaBaseURL(),
                60, agentContextTokens, [relay](const QString& piece) { relay->relay(piece, false); },
                [reply](OllamaProvider::Result result) { reply(result.text); });
            std::lock_guard guard(streamLock);
            stream = std::move(started);
        },
        context.cancellation);
}

std::optional<QString> askBuiltin(const QString& system, const QString& user)
{
    const CopilotTurnContext& context = CopilotTurnContext::current();
    const std::optional<QString> modelPath = BundledLocalModel::resolveBuiltinModel(BundledLocalModel::defaultStoreRoot());
    if (!modelPath)
        return std::nullopt;
    std::optional<LlamaCppEngine::StreamHooks> hooks;
    if (const std::shared_ptr<AgentStreamRelay> relay = context.relay)
        hooks = LlamaCppEngine::StreamHooks {[relay](const QString& piece) { relay->relay(piece, false); },
            [stop = context.cancellation] { return stop && stop->isCancelled(); }};
    return CopilotTurnContext::awaitReply(
        [&](CopilotTurnContext::Reply reply) {
            LlamaCppEngine::shared().complete(*modelPath, system, {}, user, agentContextTokens, hooks,
                [reply](LlamaCppEngine::CompletionResult result) { reply(result.text); });
        },
        context.cancellation);
}

std::optional<QString> askClaude(const QString& system, const QString& user)
{
    const CopilotTurnContext& context = CopilotTurnContext::current();
    ClaudeTaskContext claude = ClaudeTaskContext::current();
    claude.warmOptInSystemPrompt = system;
    claude.terminateOnCancel = true;
    claude.cancellation = context.cancellation;
    if (const std::shared_ptr<AgentStreamRelay> relay = context.relay)
        claude.streamRelay = std::make_shared<ClaudeStreamRelay>(ClaudeStreamRelay {
            [relay](const QString& delta) { relay->relay(delta, false); }, [relay] { relay->clearScreen(); }});
    ClaudeTaskScope scope(std::move(claude));
    return ClaudeCleaner::callAPIRawDetailed(system, user, 30).text;
}

} // namespace

CopilotAgentDriver::Complete CopilotAgentEngine::liveComplete()
{
    return [](const QString& system, const QString& user) -> std::optional<QString> {
        const CopilotTurnContext& context = CopilotTurnContext::current();
        if (context.relay)
            context.relay->clearScreen();
        const AgentModelRouting::Binding binding = AgentModelRouting::resolve(context.pinnedBinding);
        std::optional<QString> reply;
        using Case = AgentModelRouting::Model::Case;
        switch (binding.model.kind) {
        case Case::ollama:
            // The name the turn was pinned with: one turn, one model, whatever the preference says meanwhile.
            reply = askOllama(system, user, binding.model.name.isEmpty() ? Prefs::ollamaModel() : binding.model.name);
            break;
        case Case::builtin: reply = askBuiltin(system, user); break;
        case Case::claude: reply = askClaude(system, user); break;
        case Case::chatgpt:
            reply = CopilotTurnContext::awaitReply(
                [&](CopilotTurnContext::Reply done) { CodexProvider::shared().complete(system, user, done); },
                context.cancellation);
            break;
        case Case::openRouter:
            reply = CopilotTurnContext::awaitReply(
                [&](CopilotTurnContext::Reply done) { OpenRouterProvider::shared().complete(system, user, 45, done); },
                context.cancellation);
            break;
        case Case::unsupported: break;
        }
        // The last throttled piece is never held back, also when the call failed.
        if (context.relay)
            context.relay->relay(QString(), true);
        return reply;
    };
}

QString CopilotAgentEngine::panelSystemPrompt()
{
    QStringList names = CopilotReadTools::names() + CopilotToolRegistry::allWriteToolNames();
    names << QStringLiteral("ask_user") << QStringLiteral("propose_plan");
    names.sort();
    return AgentSystemPrompt::system(AgentSystemPrompt::Version::compact, names);
}

void CopilotAgentEngine::performWarm(
    const std::optional<AgentModelRouting::Binding>& pinned, const std::shared_ptr<CancelSource>& stop)
{
    const AgentModelRouting::Binding binding = AgentModelRouting::resolve(pinned);
    switch (binding.model.kind) {
    case AgentModelRouting::Model::Case::claude:
        if (const auto binary = ClaudeCleaner::resolveClaudePath(QStringLiteral("agent-warm")))
            ClaudeWarmSession::agentShared().preWarm(*binary, QString::fromLatin1(ClaudeCleaner::model), panelSystemPrompt());
        return;
    case AgentModelRouting::Model::Case::builtin: {
        const auto modelPath = BundledLocalModel::resolveBuiltinModel(BundledLocalModel::defaultStoreRoot());
        if (!modelPath)
            return;
        CopilotTurnContext::awaitValue<bool>(
            [&](std::function<void(std::optional<bool>)> done) {
                LlamaCppEngine::shared().warmLoad(*modelPath, agentContextTokens, panelSystemPrompt(), {},
                    [stop] { return stop && stop->isCancelled(); }, [done](bool loaded) { done(loaded); });
            },
            stop);
        return;
    }
    default: return;
    }
}

} // namespace tollvane
