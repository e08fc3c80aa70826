#pragma once
#include "platform/recognizer/SpeechRecognizer.h"
#include <QString>
#include <optional>

namespace tollvane {

// The fixed timing lines the dictation pipeline writes to the application log after each dictation, so a
// support log shows where the time went. Pure formatters; any thread.

struct WhisperTimingsLogLine {
    // "whisper timings (label): audio 0.012s, ..., full 0.789s (3.210s audio, RTF 0.246), fallbacks 0"
    static QString format(const QString& label, const WhisperTimingsValues& values);
};

// Durations in seconds of the three release stages.
struct ReleaseStageTimingValues {
    double chunkWait = 0;
    double captureStop = 0;
    double tailDecode = 0;
    bool operator==(const ReleaseStageTimingValues&) const = default;
};

struct ReleaseStageTimingLogLine {
    // "release: chunk-wait 0.120s, capture-stop 0.045s, tail-decode 0.678s"
    static QString format(const ReleaseStageTimingValues& values);
};

struct CleanupSpanTiming {
    // "cleanup span: pre=12ms call=840ms post=3ms", then " http=610ms mac_in_call=230ms" when httpMs is known.
    static QString line(qint64 preMs, qint64 callMs, qint64 postMs, std::optional<qint64> httpMs = std::nullopt);
};

struct ClaudeCleanupTimingLogLine {
    // ", cli 2.41s, api 1.98s, cache_creation 1200, cache_read 5400" with only the parts present; empty when none.
    static QString enrichmentSuffix(std::optional<qint64> durationMs, std::optional<qint64> durationApiMs,
        std::optional<qint64> cacheCreationInputTokens, std::optional<qint64> cacheReadInputTokens);

    // For the Claude Code runner's timings value (four optional integers of those names).
    template<typename Timings> static QString enrichmentSuffix(const Timings& timings)
    {
        return enrichmentSuffix(
            timings.durationMs, timings.durationApiMs, timings.cacheCreationInputTokens, timings.cacheReadInputTokens);
    }
};

struct CleanupBackendLogLabel {
    // Whether the built-in provider's local backend served the request; the providers layer decides.
    enum class Backend { llamaCpp, missingModel };

    // Any provider but "builtin" unchanged; "builtin" gains "/llamacpp" or "/missing-model" when decided.
    static QString label(const QString& reportedProvider, std::optional<Backend> backendDecision);
};

} // namespace tollvane
