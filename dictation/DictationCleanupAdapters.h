#pragma once
#include "cleanup/CleanupRouting.h"
#include "cleanup/TollvaneCleanupTelemetry.h"
#include "providers/LocalModelRuntime.h"

#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

class OllamaProvider;
class OpenRouterProvider;
class TollvaneAPIProvider;

// Timings of one Claude Code call, as the command-line runner reports them.
struct ClaudeCallTimings {
    std::optional<qint64> durationMs;
    std::optional<qint64> durationApiMs;
    std::optional<qint64> cacheCreationInputTokens;
    std::optional<qint64> cacheReadInputTokens;
    friend bool operator==(const ClaudeCallTimings&, const ClaudeCallTimings&) = default;
};

// The Claude Code cleaner as dictation cleanup calls it; the command-line cleaner implements this.
class ClaudeDictationCleaner {
public:
    virtual ~ClaudeDictationCleaner() = default;
    // One run with the two prompts; `raw` absent when the run failed or timed out.
    virtual void callAPIRawDetailed(const QString& system, const QString& user, double timeout,
        std::function<void(std::optional<QString> raw, std::optional<ClaudeCallTimings> timings)> done)
        = 0;
    // The usable text of a raw output, none when there is none.
    virtual std::optional<QString> resolveOrNil(const std::optional<QString>& raw) const = 0;
};

// A list that several concurrent adapter calls append to; every append and read holds the mutex.
template<typename T> class TimingBox {
public:
    void record(const std::optional<T>& value)
    {
        if (!value)
            return;
        std::lock_guard lock(m_mutex);
        m_captured.append(*value);
    }
    // The value recorded first (not necessarily the first window's).
    std::optional<T> representative() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured.isEmpty() ? std::nullopt : std::optional<T>(m_captured.front());
    }
    QList<T> captured() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }

private:
    mutable std::mutex m_mutex;
    QList<T> m_captured;
};

using OllamaStageTimingsBox = TimingBox<StageTimings>;
using ClaudeCallTimingsBox = TimingBox<ClaudeCallTimings>;
using TollvaneCleanupTelemetryBox = TimingBox<TollvaneCleanupTelemetry>;

// The provider services one dictation's cleanup goes through. A missing service answers "no answer".
struct DictationCleanupServices {
    ClaudeDictationCleaner* claude = nullptr;
    // ChatGPT through the user's own sign-in.
    std::function<void(const QString& system, const QString& user, TextCompletion done)> codexComplete;
    OllamaProvider* ollama = nullptr;
    OpenRouterProvider* openRouter = nullptr;
    TollvaneAPIProvider* tollvane = nullptr;
};

// The six adapters the stop pipeline hands to cleanup routing, bound to the dictation's intensity and tone
// and to its three timing boxes (made once per dictation and read after routing has returned).
struct DictationCleanupAdapters {
    struct Boxes {
        OllamaStageTimingsBox ollama;
        ClaudeCallTimingsBox claude;
        TollvaneCleanupTelemetryBox tollvane;
    };

    static const QString claudeSystemPrompt;
    static constexpr double claudeTimeout = 30;
    static constexpr double ollamaTimeout = 60;
    static constexpr double openRouterTimeout = 45;

    static QString claudeUserText(
        const QString& text, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);
    static CleanupCompletions make(const DictationCleanupServices& services, CleanupIntensity intensity,
        CleanupTone tone, std::shared_ptr<Boxes> boxes);
};

} // namespace tollvane
