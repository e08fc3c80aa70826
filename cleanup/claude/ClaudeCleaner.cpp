#include "cleanup/claude/ClaudeCleaner.h"
#include "cleanup/CleanupGuard.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/PromptCatalog.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/claude/ClaudeTaskContext.h"
#include "diagnostics/ErrorReporter.h"
#include "speech/Glossary.h"

#include <QLocale>
#include <mutex>

namespace tollvane {

namespace {

struct Hooks {
    std::mutex lock;
    ClaudeCleaner::WarmSessionClean warm;
    QString structureSystemPrompt;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

QString structureSystemPrompt()
{
    std::lock_guard lock(hooks().lock);
    return hooks().structureSystemPrompt;
}

std::optional<QString> warmOptIn()
{
    const auto& prompt = ClaudeTaskContext::current().warmOptInSystemPrompt;
    if (prompt && !prompt->isEmpty())
        return prompt;
    return std::nullopt;
}

void reportFailure(const ClaudeCLI::Outcome& outcome, double timeoutSeconds)
{
    if (const auto telemetry = ClaudeCLI::failureTelemetry(outcome, timeoutSeconds))
        ErrorReporter::report(ErrorArea::cleanup, telemetry->code, telemetry->detail);
}

struct OneShot {
    ClaudeCLI::Outcome outcome;
    std::optional<ClaudeCLI::ClaudeCallTimings> timings;
};

OneShot runOnce(
    const QString& path, const QString& system, const QString& user, double timeoutSeconds, bool disableThinking)
{
    const ClaudeCLI::RunResult run = ClaudeCLI::realRunner(
        path, ClaudeCLI::buildArguments(system, ClaudeCleaner::model), user.toUtf8(), timeoutSeconds, disableThinking);
    if (run.didTimeOut)
        return {ClaudeCLI::Outcome::timedOut(), std::nullopt};
    return {ClaudeCLI::parseOutput(run.stdoutText, run.stderrText, run.exitCode),
        ClaudeCLI::parseCallTimings(run.stdoutText.trimmed())};
}

} // namespace

std::optional<QString> ClaudeCleaner::resolveClaudePath(const QString& caller)
{
    return ClaudePathSearch::resolve(caller);
}

ClaudeCleaner::RawResult ClaudeCleaner::callAPIRawDetailed(
    const QString& system, const QString& user, double timeoutSeconds)
{
    const auto path = resolveClaudePath(QStringLiteral("call"));
    if (!path)
        return {};

    const bool isDictation = system == QLatin1String(dictationSystemPrompt);
    const auto optIn = warmOptIn();
    if (isDictation || (optIn && *optIn == system)) {
        const auto warm = warmSessionClean(*path, QLatin1String(model), system, user, timeoutSeconds);
        using Kind = ClaudeWarmSession::WarmCleanResult::Kind;
        switch (warm.kind) {
        case Kind::text:
            if (!warm.text.isEmpty())
                return {warm.text, warm.timings};
            break; // an empty answer is asked again as a one-shot run
        case Kind::unavailable:
            break;
        case Kind::timedOut:
            reportFailure(ClaudeCLI::Outcome::timedOut(), timeoutSeconds);
            return {};
        case Kind::cancelled:
            return {};
        }
    }

    const QString structure = structureSystemPrompt();
    ClaudeTaskContext context = ClaudeTaskContext::current();
    context.thinkingBudgetTokens
        = (!structure.isEmpty() && system == structure) ? std::optional<int>(1024) : std::nullopt;
    const ClaudeTaskScope scope(std::move(context));
    const OneShot run = runOnce(*path, system, user, timeoutSeconds, isDictation);
    reportFailure(run.outcome, timeoutSeconds);
    if (run.outcome.kind == ClaudeCLI::Outcome::Kind::text)
        return {run.outcome.message, run.timings};
    return {};
}

ClaudeCLI::Outcome ClaudeCleaner::testConnection()
{
    const auto path = resolveClaudePath(QStringLiteral("test-connection"));
    if (!path)
        return ClaudeCLI::Outcome::notInstalled();
    return runOnce(*path, QLatin1String(dictationSystemPrompt), QStringLiteral("Reply with exactly: ok"), 30.0, true)
        .outcome;
}

QString ClaudeCleaner::dictationInstruction(const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    QString text = intensity == CleanupIntensity::light ? PromptCatalog::dictationCleanupLightInstruction()
                                                        : PromptCatalog::dictationCleanupInstruction();
    if (tone != CleanupTone::standard) {
        static const QString clauseTemplate = QStringLiteral(
            "\n\nTONE (this overrides rule 4, for register only): {{toneDirection}} This is the ONE exception to "
            "rule 4's ban on rewording, and it is limited to register: you may change HOW something is said, "
            "never WHAT is said. Never add a fact, never drop a fact, never change what the speaker means, and "
            "never change any name, number, date, quantity, or technical term.\n");
        const QString direction = tone == CleanupTone::formal
            ? QStringLiteral("Write the cleaned text in a formal, professional register: expand contractions, "
                             "prefer precise standard vocabulary over slang and idiom, and use complete, well "
                             "formed sentences.")
            : QStringLiteral("Write the cleaned text in a casual, conversational register: prefer contractions, "
                             "plain everyday words, and short direct sentences.");
        text += QString(clauseTemplate).replace(QStringLiteral("{{toneDirection}}"), direction);
    }
    return text + Glossary::correctionInstruction(glossary);
}

QString ClaudeCleaner::dictationUserText(
    const QString& raw, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    return dictationInstruction(glossary, intensity, tone)
        + QStringLiteral("\n\nOutput ONLY the resulting text — no preamble, no quotes, no commentary.\n\n")
        + QStringLiteral("<<<TRANSCRIPT>>>\n") + raw + QStringLiteral("\n<<<END TRANSCRIPT>>>");
}

QString ClaudeCleaner::cleanedDictation(const QString& raw, const QStringList& glossary, CleanupIntensity intensity,
    CleanupTone tone, double timeoutSeconds)
{
    if (raw.isEmpty())
        return raw;
    const RawResult answer = callAPIRawDetailed(
        QLatin1String(dictationSystemPrompt), dictationUserText(raw, glossary, intensity, tone), timeoutSeconds);
    const auto candidate = resolveOrNil(answer.text);
    if (!candidate)
        return raw;
    return CleanupGuard::verdict(*candidate, raw).text;
}

std::optional<QString> ClaudeCleaner::resolveOrNil(const std::optional<QString>& rawOutput)
{
    const QString text = rawOutput.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QString lower = text.toLower();
    const bool looksLikeError = lower.contains(QLatin1String("invalid authentication"))
        || lower.contains(QLatin1String("failed to authenticate")) || lower.contains(QLatin1String("api error"))
        || lower.startsWith(QLatin1String("error:"));
    if (looksLikeError)
        return std::nullopt;
    return text;
}

QString ClaudeCleaner::todayString(const QDateTime& date)
{
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString ClaudeCleaner::projectRule(const QStringList& existingProjects)
{
    QString rule = QStringLiteral("- \"project\": the ongoing project this clearly belongs to (short name), else \"\"");
    if (!existingProjects.isEmpty())
        rule += QStringLiteral("\nExisting projects in the vault — REUSE the exact name when this belongs to one; "
                               "only name a new project when none fit: ")
            + existingProjects.join(QStringLiteral(", "));
    return rule;
}

QStringList ClaudeCleaner::dictationPromptVersions(
    const QString& provider, const QString& modelName, CleanupIntensity intensity)
{
    const bool light = intensity == CleanupIntensity::light;
    const QString structuring = QStringLiteral("vault-structuring@v6");
    if (provider == QLatin1String("ollama") || provider == QLatin1String("builtin")) {
        if (LocalPromptLineages::select(modelName) == LocalPromptLineage::qwen)
            return {light ? QStringLiteral("dictation-cleanup-local-light-qwen@v2")
                          : QStringLiteral("dictation-cleanup-local-qwen@v3"),
                structuring};
        return {
            light ? QStringLiteral("dictation-cleanup-local-light@v2") : QStringLiteral("dictation-cleanup-local@v4"),
            structuring};
    }
    if (provider == QLatin1String("claude") || provider == QLatin1String("chatgpt")
        || provider == QLatin1String("openrouter"))
        return {
            light ? QStringLiteral("dictation-cleanup-light@v2") : QStringLiteral("dictation-cleanup@v9"), structuring};
    if (provider == QLatin1String("tollvane"))
        return {QStringLiteral("tollvane-api")};
    return {};
}

void ClaudeCleaner::setWarmSessionClean(WarmSessionClean hook)
{
    std::lock_guard lock(hooks().lock);
    hooks().warm = std::move(hook);
}

ClaudeWarmSession::WarmCleanResult ClaudeCleaner::warmSessionClean(const QString& binaryPath, const QString& modelName,
    const QString& systemPrompt, const QString& user, double timeoutSeconds)
{
    WarmSessionClean hook;
    {
        std::lock_guard lock(hooks().lock);
        hook = hooks().warm;
    }
    if (hook)
        return hook(binaryPath, modelName, systemPrompt, user, timeoutSeconds);
    const auto optIn = warmOptIn();
    ClaudeWarmSession& session
        = (optIn && *optIn == systemPrompt) ? ClaudeWarmSession::agentShared() : ClaudeWarmSession::shared();
    return session.clean(binaryPath, modelName, systemPrompt, user, timeoutSeconds);
}

void ClaudeCleaner::setStructureSystemPrompt(const QString& prompt)
{
    std::lock_guard lock(hooks().lock);
    hooks().structureSystemPrompt = prompt;
}

void ClaudeWarmSession::preWarmIfNeeded()
{
    if (!CleanupPrefs::useClaude() || CleanupPrefs::cleanupProvider() != QLatin1String("claude"))
        return;
    const auto path = ClaudeCleaner::resolveClaudePath(QStringLiteral("warm-session"));
    if (!path)
        return;
    shared().preWarm(*path, QLatin1String(model), QLatin1String(dictationSystemPrompt));
}

} // namespace tollvane
