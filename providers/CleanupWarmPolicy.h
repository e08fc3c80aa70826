#pragma once
#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupTone.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

class OllamaProvider;
class LocalModelRuntime;

// Loads the local model with the cleanup prompt as soon as recording starts, before any text exists, so the
// first window does not pay for the load. The warm request carries the same system prompt and few-shot pairs
// as a real cleanup call of the same model, intensity and tone.
struct CleanupWarmPolicy {
    static bool shouldWarm(const QString& provider, bool useClaude, CleanupIntensity intensity);
    static std::optional<QByteArray> warmRequestBody(
        const QString& model, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);
    // `done` runs once the warm-up has finished or given up; `isCancelled` lets it stop early.
    static void performWarm(const QString& provider, const QStringList& glossary, CleanupIntensity intensity,
        CleanupTone tone, std::function<bool()> isCancelled, OllamaProvider& ollama, LocalModelRuntime& runtime,
        std::function<void()> done = {});
};

} // namespace tollvane
