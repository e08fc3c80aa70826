#pragma once
#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupTone.h"
#include "cleanup/CleanupWindowing.h"
#include "cleanup/DictationCleanupPool.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// An asynchronous answer: absent means "no answer", never an empty answer.
using TextCompletion = std::function<void(std::optional<QString>)>;

// The six provider calls the caller hands to routing. Routing never reaches a network or a model itself.
// Each completion must be called exactly once, on any thread.
struct CleanupCompletions {
    // Text and glossary; the callee builds its own prompt.
    using Clean = std::function<void(const QString& text, const QStringList& glossary, TextCompletion done)>;
    // A system instruction and the window text as the user message.
    using Complete = std::function<void(const QString& system, const QString& user, TextCompletion done)>;

    Clean claudeClean;
    Complete codexComplete;
    Complete ollamaComplete;
    Complete openRouterComplete;
    Complete builtinComplete;
    Clean tollvaneClean;
};

// Turns a raw transcript into cleaned text through the chosen provider: picks the sizes, windows long
// transcripts, runs windows through the shared pools, checks every answer with the cleanup guard and falls
// back to the raw text wherever a window failed, so the delivered text always covers the whole transcript.
// Keeps no state between calls.
//
// Text leaves the machine only for a provider the user chose by name: with "localOnlyAI" on every provider is
// replaced by the built-in local model, and an id that names no provider is not cleaned at all.
struct CleanupRouting {
    struct Request {
        QString raw;
        QStringList glossary;
        QString provider;
        QString fallbackModel; // the Claude Code model the caller resolved
        QString fallbackAuthMode;
        CleanupIntensity intensity = CleanupIntensity::standard;
        CleanupTone tone = CleanupTone::standard;
    };

    struct Outcome {
        QString text;
        QString model;
        QString authMode;
        bool fellBack = false; // some window (or the single call) kept its raw text
        bool unreachable = false; // some window (or the single call) got no answer
        int windowCount = 1;
        bool notSent = false; // the provider id was refused and nothing was sent
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    static const QString builtinModel; // "qwen3:4b-instruct-2507-q4_K_M"

    static bool isLocal(const QString& provider); // "ollama", "builtin"
    static bool isKnown(const QString& provider); // the six provider ids, exact and case-sensitive
    // The provider that may clean, or none when the text must stay raw.
    static std::optional<QString> routedProvider(const QString& provider, bool localOnlyAI);
    static std::pair<QString, QString> modelAndAuthMode(
        const QString& provider, const QString& fallbackModel, const QString& fallbackAuthMode);
    // The system instruction a generic completion gets for this provider ("" for the two that build their own).
    static QString systemInstruction(
        const QString& provider, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);

    // `done` runs once, on the thread of the last provider answer (inline when nothing is sent).
    static void cleaned(
        const Request& request, const CleanupCompletions& completions, std::function<void(Outcome)> done);

    // One window (or the whole transcript) through one provider and the guard. An unknown id, or any provider
    // but "builtin" in local-only mode, is not called and gives unreachable.
    static void cleanWindow(const QString& provider, const QString& window, const QStringList& glossary,
        CleanupIntensity intensity, CleanupTone tone, const CleanupCompletions& completions,
        std::function<void(CleanupWindowing::WindowResult)> done);
    static CleanupWindowing::WindowResult judge(const std::optional<QString>& answer, const QString& window);

    // Runs `op` over the windows and hands back the results in window order. One window runs directly; two or
    // more each take a slot of the provider's pool around their operation.
    template<typename R>
    static void runWindowed(const QStringList& windows, const QString& provider,
        std::function<void(const QString& window, std::function<void(R)> done)> op, std::function<void(QList<R>)> done);
};

template<typename R>
void CleanupRouting::runWindowed(const QStringList& windows, const QString& provider,
    std::function<void(const QString&, std::function<void(R)>)> op, std::function<void(QList<R>)> done)
{
    if (windows.isEmpty()) {
        done({});
        return;
    }
    if (windows.size() == 1) {
        op(windows.front(), [done](R result) { done({std::move(result)}); });
        return;
    }
    struct State {
        std::mutex mutex;
        QList<std::optional<R>> results;
        qsizetype remaining = 0;
        std::function<void(QList<R>)> done;
    };
    auto state = std::make_shared<State>();
    state->results.resize(windows.size());
    state->remaining = windows.size();
    state->done = std::move(done);
    DictationCleanupPool& pool = DictationCleanupPool::forProvider(provider);
    for (qsizetype index = 0; index < windows.size(); ++index) {
        pool.acquire([state, &pool, op, window = windows[index], index] {
            op(window, [state, &pool, index](R result) {
                pool.release();
                bool last = false;
                {
                    std::lock_guard lock(state->mutex);
                    state->results[index] = std::move(result);
                    last = --state->remaining == 0;
                }
                if (!last)
                    return;
                QList<R> ordered;
                for (auto& slot : state->results)
                    ordered.append(std::move(*slot));
                state->done(std::move(ordered));
            });
        });
    }
}

} // namespace tollvane
