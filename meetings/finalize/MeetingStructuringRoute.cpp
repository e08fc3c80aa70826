#include "meetings/finalize/MeetingStructuringRoute.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/MeetingPrompts.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/MarrowbeckLog.h"
#include "providers/CodexProvider.h"
#include "providers/LocalModelRuntime.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"

#include <QDateTime>
#include <future>

namespace tollvane {

namespace {

using Completion = MeetingStructuring::Completion;

// Waits for a provider's callback, which runs on the provider's own thread.
template<typename T> T await(const std::function<void(std::function<void(T)>)>& call)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    call([promise](T value) { promise->set_value(std::move(value)); });
    return future.get();
}

Completion textOnly(const std::optional<QString>& text)
{
    return {text, std::nullopt, std::nullopt};
}

double stageTimeout(MeetingStructuring::Stage stage)
{
    return stage == MeetingStructuring::Stage::reduce ? 300 : 240;
}

} // namespace

MeetingStructuringRoute::Completions MeetingStructuringRoute::Completions::shared()
{
    Completions c;
    c.claude = [](const QString& system, const QString& user, double timeout) {
        return ClaudeCleaner::callAPIRawDetailed(system, user, timeout).text;
    };
    c.chatgpt = [](const QString& system, const QString& user) {
        return await<std::optional<QString>>(
            [&](auto done) { CodexProvider::shared().complete(system, user, QStringLiteral("low"), std::move(done)); });
    };
    c.ollama = [](const QString& system, const QString& user, int contextTokens) {
        const OllamaProvider::Result result = await<OllamaProvider::Result>([&](auto done) {
            OllamaProvider::shared().complete(system, user, {}, CleanupPrefs::ollamaModel(),
                CleanupPrefs::ollamaBaseURL(), plainTimeout, contextTokens, std::move(done));
        });
        return Completion {result.text, result.status, result.error};
    };
    c.openRouter = [](const QString& system, const QString& user, double timeout) {
        return await<std::optional<QString>>(
            [&](auto done) { OpenRouterProvider::shared().complete(system, user, timeout, std::move(done)); });
    };
    c.builtin = [](const QString& system, const QString& user, int contextTokens) {
        LocalModelRuntime& runtime = LocalModelRuntime::shared();
        const std::optional<QString> model = runtime.builtinModelPath();
        if (!model)
            return Completion {std::nullopt, 0, QStringLiteral("missing model")};
        const LocalCompletion answer = await<LocalCompletion>(
            [&](auto done) { runtime.complete(*model, system, {}, user, contextTokens, std::move(done)); });
        if (!answer.text)
            return Completion {std::nullopt, 0, QStringLiteral("llama.cpp generation failed")};
        return Completion {answer.text, 200, std::nullopt};
    };
    c.cloud = TollvaneMeetingNotes::blockingSend();
    c.cloudPolish = [](const QByteArray& body) {
        return await<TollvaneCloudPolish::Reply>(
            [&](auto done) { TollvaneCloudPolish::productionSend(body, std::move(done)); });
    };
    return c;
}

std::optional<MeetingStructuring::Request> MeetingStructuringRoute::request(const QString& provider,
    const QString& transcript, const QStringList& existingTags, const QStringList& existingProjects,
    const QStringList& glossary, MeetingCaptureMode mode, const QString& today, const Completions& completions)
{
    if (provider == u"tollvane")
        return std::nullopt;
    MeetingStructuring::Request request;
    request.transcript = transcript;
    request.existingTags = existingTags;
    request.existingProjects = existingProjects;
    request.glossary = glossary;
    request.today = today;
    request.mode = mode;
    request.maxConcurrent = (provider == u"ollama" || provider == u"builtin") ? 1 : 3;
    request.log = [](const QString& line) { MarrowbeckLog::write(line); };
    request.systemPrompt = MeetingPrompts::genericSystemPrompt;
    request.provider = provider;

    const auto local = [](const auto& complete) {
        return [complete](const QString& system, const QString& user) -> Completion {
            if (!complete)
                return {};
            return complete(system, user, MeetingPrompts::localContextTokens(system.size(), user.size()));
        };
    };
    if (provider == u"ollama") {
        request.complete = local(completions.ollama);
    } else if (provider == u"builtin") {
        request.complete = local(completions.builtin);
    } else if (provider == u"openrouter") {
        request.complete = [complete = completions.openRouter](const QString& system, const QString& user) {
            return complete ? textOnly(complete(system, user, plainTimeout)) : Completion {};
        };
    } else if (provider == u"chatgpt") {
        request.complete = [complete = completions.chatgpt](const QString& system, const QString& user) {
            return complete ? textOnly(complete(system, user)) : Completion {};
        };
    } else {
        // Claude Code, and every id no other route takes.
        request.provider = QStringLiteral("claude");
        request.systemPrompt = MeetingPrompts::meetingSystemPrompt();
        request.complete = [complete = completions.claude](const QString& system, const QString& user) {
            return complete ? textOnly(complete(system, user, plainTimeout)) : Completion {};
        };
        request.stageComplete = [complete = completions.claude](
                                    MeetingStructuring::Stage stage, const QString& system, const QString& user) {
            return complete ? textOnly(complete(system, user, stageTimeout(stage))) : Completion {};
        };
    }
    return request;
}

std::optional<MeetingNote> MeetingStructuringRoute::structureMeeting(const QString& provider, const QString& transcript,
    const QStringList& existingTags, const QStringList& existingProjects, const QStringList& glossary,
    MeetingCaptureMode mode, const Completions& completions, const std::optional<MeetingTemplate>& meetingTemplate)
{
    const QString today = ClaudeCleaner::todayString(QDateTime::currentDateTime());
    const auto request = MeetingStructuringRoute::request(
        provider, transcript, existingTags, existingProjects, glossary, mode, today, completions);
    if (!request)
        return TollvaneMeetingNotes::cloudNote(transcript, meetingTemplate, today, completions.cloud);
    return MeetingStructuring::structure(*request);
}

} // namespace tollvane
