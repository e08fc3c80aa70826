#include "cleanup/CleanupHealthProbe.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "foundation/OffMainThread.h"

#include <QCoreApplication>
#include <QHash>
#include <mutex>

namespace tollvane {

using Outcome = CleanupHealthRetry::ProbeOutcome;

namespace {

struct Completions {
    std::mutex lock;
    QHash<QString, CleanupHealthProbe::Completion> byKey;
};

Completions& completions()
{
    static Completions c;
    return c;
}

std::optional<QString> claudeCompletion(const QString& raw)
{
    if (raw.isEmpty())
        return raw;
    const auto answer = ClaudeCleaner::callAPIRawDetailed(QLatin1String(ClaudeCleaner::dictationSystemPrompt),
        ClaudeCleaner::dictationUserText(raw, {}, CleanupIntensity::standard, CleanupTone::standard), 30.0);
    return ClaudeCleaner::resolveOrNil(answer.text);
}

} // namespace

void CleanupHealthProbe::setCompletion(const QString& providerKey, Completion completion)
{
    std::lock_guard lock(completions().lock);
    completions().byKey.insert(providerKey, std::move(completion));
}

QString CleanupHealthProbe::providerKey(CleanupHealth::Provider provider)
{
    return CleanupHealth::identifier(provider);
}

Outcome CleanupHealthProbe::probeNow(CleanupHealth::Provider provider)
{
    const QString key = providerKey(provider);
    if (CleanupPrefs::localOnlyAI() && key != QLatin1String("builtin"))
        return Outcome::skipped;

    Completion completion;
    const bool isClaude = !QStringList {"ollama", "builtin", "openrouter", "chatgpt", "tollvane"}.contains(key);
    if (isClaude) {
        if (!ClaudeCleaner::resolveClaudePath(QStringLiteral("cleanup-health-retry")))
            return Outcome::unreachable;
        completion = &claudeCompletion;
    } else {
        std::lock_guard lock(completions().lock);
        completion = completions().byKey.value(key);
    }
    if (!completion)
        return Outcome::unreachable;
    // Any text counts, even one the cleanup guard would turn away: the provider answered.
    return completion(QLatin1String(sample)) ? Outcome::reachable : Outcome::unreachable;
}

void CleanupHealthProbe::probe(CleanupHealth::Provider provider, std::function<void(Outcome)> done)
{
    // The probe waits for the provider's answer, which the main thread asks for.
    OffMainThread::waitingPool().start([provider, done = std::move(done)] {
        const Outcome outcome = probeNow(provider);
        QMetaObject::invokeMethod(
            qApp, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}

} // namespace tollvane
