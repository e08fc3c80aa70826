#include "providers/CleanupWarmPolicy.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupRouting.h"
#include "cleanup/PromptCatalog.h"
#include "providers/LocalModelRuntime.h"
#include "providers/OllamaProvider.h"
#include "speech/Glossary.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

QString systemFor(const QString& model, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    return LocalPromptLineages::instruction(LocalPromptLineages::select(model), intensity, tone)
        + Glossary::correctionInstruction(glossary);
}

} // namespace

bool CleanupWarmPolicy::shouldWarm(const QString& provider, bool useClaude, CleanupIntensity intensity)
{
    return useClaude && CleanupRouting::isLocal(provider) && intensity != CleanupIntensity::verbatim;
}

std::optional<QByteArray> CleanupWarmPolicy::warmRequestBody(
    const QString& model, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    const auto fewshot = LocalPromptLineages::fewshot(LocalPromptLineages::select(model), intensity, tone);
    const QJsonObject body {
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
            OllamaProvider::chatMessages(
                systemFor(model, glossary, intensity, tone), fewshot, QStringLiteral("Ready."))},
        {QStringLiteral("stream"), false},
        {QStringLiteral("options"),
            QJsonObject {{QStringLiteral("temperature"), 0}, {QStringLiteral("num_ctx"), 8192},
                {QStringLiteral("num_predict"), 8}}},
        {QStringLiteral("keep_alive"), QStringLiteral("30m")},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void CleanupWarmPolicy::performWarm(const QString& provider, const QStringList& glossary, CleanupIntensity intensity,
    CleanupTone tone, std::function<bool()> isCancelled, OllamaProvider& ollama, LocalModelRuntime& runtime,
    std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    if (provider == QLatin1String("builtin")) {
        // A model not yet downloaded is not an error: the warm-up just has nothing to load.
        const auto path = runtime.builtinModelPath();
        if (!path) {
            finish();
            return;
        }
        const QString model = CleanupRouting::builtinModel;
        const auto fewshot = LocalPromptLineages::fewshot(LocalPromptLineages::select(model), intensity, tone);
        runtime.warmLoad(*path, 8192, systemFor(model, glossary, intensity, tone), fewshot, std::move(isCancelled),
            [finish](bool) { finish(); });
        return;
    }
    const auto body = warmRequestBody(CleanupPrefs::ollamaModel(), glossary, intensity, tone);
    if (!body) {
        finish();
        return;
    }
    ollama.warm(*body, CleanupPrefs::ollamaBaseURL(), 60, finish);
}

} // namespace tollvane
