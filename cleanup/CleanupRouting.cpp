#include "cleanup/CleanupRouting.h"

#include "cleanup/CleanupGuard.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/PromptCatalog.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "speech/Glossary.h"

namespace tollvane {

const QString CleanupRouting::builtinModel = QStringLiteral("qwen3:4b-instruct-2507-q4_K_M");

namespace {
const QString kOllama = QStringLiteral("ollama");
const QString kBuiltin = QStringLiteral("builtin");
const QString kClaude = QStringLiteral("claude");
const QString kOpenRouter = QStringLiteral("openrouter");
const QString kChatGPT = QStringLiteral("chatgpt");
const QString kTollvane = QStringLiteral("tollvane");
} // namespace

bool CleanupRouting::isLocal(const QString& provider)
{
    return provider == kOllama || provider == kBuiltin;
}

bool CleanupRouting::isKnown(const QString& provider)
{
    return isLocal(provider) || provider == kClaude || provider == kOpenRouter || provider == kChatGPT
        || provider == kTollvane;
}

std::optional<QString> CleanupRouting::routedProvider(const QString& provider, bool localOnlyAI)
{
    // Local-only means this machine's own model: an Ollama server may live elsewhere.
    if (localOnlyAI)
        return kBuiltin;
    // An id nobody chose (a typo, a value from a newer version) must not send the text to the cloud.
    if (!isKnown(provider))
        return std::nullopt;
    return provider;
}

std::pair<QString, QString> CleanupRouting::modelAndAuthMode(
    const QString& provider, const QString& fallbackModel, const QString& fallbackAuthMode)
{
    if (provider == kOllama)
        return {CleanupPrefs::ollamaModel(), kOllama};
    if (provider == kBuiltin)
        return {builtinModel, kBuiltin};
    if (provider == kOpenRouter)
        return {CleanupPrefs::openRouterModel(), kOpenRouter};
    if (provider == kTollvane)
        return {QStringLiteral("tollvane-api"), kTollvane};
    if (provider == kChatGPT)
        return {QStringLiteral("gpt-5.5"), kChatGPT};
    return {fallbackModel, fallbackAuthMode};
}

QString CleanupRouting::systemInstruction(
    const QString& provider, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    if (isLocal(provider)) {
        const QString model = provider == kOllama ? CleanupPrefs::ollamaModel() : builtinModel;
        return LocalPromptLineages::instruction(LocalPromptLineages::select(model), intensity, tone)
            + Glossary::correctionInstruction(glossary);
    }
    if (provider == kOpenRouter || provider == kChatGPT)
        return PromptCatalog::dictationInstruction(glossary, intensity, tone);
    return {};
}

CleanupWindowing::WindowResult CleanupRouting::judge(const std::optional<QString>& answer, const QString& window)
{
    if (!answer)
        return CleanupWindowing::Unreachable {};
    const auto verdict = CleanupGuard::verdict(*answer, window);
    if (verdict.rejected)
        return CleanupWindowing::Rejected {window};
    return CleanupWindowing::Cleaned {verdict.text};
}

void CleanupRouting::cleanWindow(const QString& provider, const QString& window, const QStringList& glossary,
    CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
    std::function<void(CleanupWindowing::WindowResult)> done)
{
    // The last line of defence for callers that bring their own provider (early cleanup, the stop pipeline):
    // nothing leaves the machine in local-only mode, and nothing goes to a provider nobody named.
    if (!isKnown(provider) || (CleanupPrefs::localOnlyAI() && provider != kBuiltin)) {
        done(CleanupWindowing::Unreachable {});
        return;
    }
    auto judged = [window, done = std::move(done)](std::optional<QString> answer) { done(judge(answer, window)); };
    const QString system = systemInstruction(provider, glossary, intensity, tone);
    if (provider == kOllama)
        completions.ollamaComplete(system, window, std::move(judged));
    else if (provider == kBuiltin)
        completions.builtinComplete(system, window, std::move(judged));
    else if (provider == kOpenRouter)
        completions.openRouterComplete(system, window, std::move(judged));
    else if (provider == kChatGPT)
        completions.codexComplete(system, window, std::move(judged));
    else if (provider == kTollvane)
        completions.tollvaneClean(window, glossary, std::move(judged));
    else
        completions.claudeClean(window, glossary, std::move(judged));
}

void CleanupRouting::cleaned(
    const Request& request, const CleanupCompletions& completions, std::function<void(Outcome)> done)
{
    const auto routed = routedProvider(request.provider, CleanupPrefs::localOnlyAI());
    if (!routed) {
        Outcome outcome;
        std::tie(outcome.model, outcome.authMode)
            = modelAndAuthMode(request.provider, request.fallbackModel, request.fallbackAuthMode);
        outcome.text = request.raw;
        outcome.fellBack = true;
        outcome.notSent = true;
        done(outcome);
        return;
    }
    const QString provider = *routed;
    // Plain variables, not a structured binding: the lambdas below capture them, which clang 14 does not allow.
    QString model;
    QString authMode;
    std::tie(model, authMode) = modelAndAuthMode(provider, request.fallbackModel, request.fallbackAuthMode);
    const auto sizes = CleanupWindowing::sizes(provider);
    const QString raw = request.raw;

    if (klavon::TextCharacters::countOf(raw) <= sizes.threshold) {
        // A single call: no window, no pool slot.
        cleanWindow(provider, raw, request.glossary, request.intensity, request.tone, completions,
            [raw, model, authMode, done](CleanupWindowing::WindowResult result) {
                Outcome outcome {raw, model, authMode, true, false, 1, false};
                if (std::holds_alternative<CleanupWindowing::Unreachable>(result))
                    outcome.unreachable = true;
                else if (const auto* cleaned = std::get_if<CleanupWindowing::Cleaned>(&result)) {
                    outcome.text = cleaned->text;
                    outcome.fellBack = false;
                }
                done(outcome);
            });
        return;
    }

    const QStringList windows = CleanupWindowing::windows(raw, sizes.target, sizes.threshold, sizes.hardCutThreshold);
    const bool local = isLocal(provider);
    auto perWindow = [provider, request, completions](
                         const QString& window, std::function<void(CleanupWindowing::WindowResult)> windowDone) {
        cleanWindow(
            provider, window, request.glossary, request.intensity, request.tone, completions, std::move(windowDone));
    };
    runWindowed<CleanupWindowing::WindowResult>(windows, provider, perWindow,
        [windows, local, model, authMode, done](QList<CleanupWindowing::WindowResult> results) {
            const auto joined = local ? CleanupWindowing::rejoinWithParagraphBreaks(windows, results)
                                      : CleanupWindowing::rejoin(windows, results);
            Outcome outcome {joined.text, model, authMode, joined.fellBack, false, int(windows.size()), false};
            for (const auto& result : results)
                outcome.unreachable |= std::holds_alternative<CleanupWindowing::Unreachable>(result);
            done(outcome);
        });
}

} // namespace tollvane
