#pragma once
#include "dictation/delivery/DictationDelivery.h"
#include "dictation/filing/VaultFiling.h"

#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace tollvane {

struct EvalCaptureRecord;
struct RunRecord;
struct TraceRecord;

// The records of a finished dictation (metrics, evaluation capture, the trace when tracing is on, with its audio
// when that is on too) and its filing into the vault by plan. The slow parts run on a pool of their own, so
// recordTelemetryAndArchive returns once the trace is queued and the rest is started. Filing sends the text to a
// model only where cleanup would: nothing with cleanup off or verbatim, only the built-in model in local-only
// mode (the filing request decides that from the same preferences). Main thread.
class DictationTelemetry {
public:
    struct Services {
        // The recorder's own gates apply; tests swap these for their own files.
        std::function<void(const RunRecord&)> recordMetrics;
        std::function<void(const EvalCaptureRecord&)> recordEvaluation;
        std::function<bool(const TraceRecord&)> recordTrace; // queued when tracing is on
        std::function<bool(const QString& id, const QByteArray& wav)> recordTraceAudio;
        // The samples of the last live capture; none when no recognizer holds them.
        std::function<QList<float>()> lastCaptureSamples;
        std::function<bool()> replayLive;
        std::function<void()> disarmReplay;
        // Filing: the vault request and the running conversation notes.
        VaultFiling::Providers filingProviders = VaultFiling::standardProviders();
        std::function<void(
            const QString& text, const QString& app, const std::optional<QString>& thread, const QStringList& people)>
            archiveToConversation;
        std::function<void(std::optional<QString> path)> filed; // told where a filing went (tests)
    };

    static constexpr const char* skipOwnLine
        = "⏱ vault: dictation captured inside Tollvane — skipping auto-archive (no double note)";

    explicit DictationTelemetry(Services services);
    static Services standardServices();

    // The run identifier it wrote the records under; none during a replay.
    std::optional<QString> recordTelemetryAndArchive(
        const DictationCompletionContext& context, const DictationSessionFacts& session);
    // Files a pasted dictation: its conversation note for a messaging thread, else a vault note.
    void archiveDictation(const QString& text, const std::optional<DestinationRaw>& destination);

    static RunRecord runRecord(const QString& id, const DictationCompletionContext& context);
    static TraceRecord traceRecord(
        const QString& id, const DictationCompletionContext& context, const DictationSessionFacts& session);
    static QStringList promptVersions(const DictationCompletionContext& context);

    // Waits for the background work started so far (tests, termination).
    static void waitForBackgroundWork();
    static QThreadPool& pool();

private:
    Services m_services;
};

// After filing used a local model, the model's cleanup prompt is warmed again, one re-prime at a time; a new
// capture cancels it.
class FilingReprimeGate {
public:
    using Work = std::function<void(std::function<bool()> isCancelled, std::function<void()> finished)>;
    static FilingReprimeGate& shared();

    // False when a re-prime is already running.
    bool startIfIdle(Work work);
    void cancel();
    bool running() const;

    static void scheduleCacheReprimeAfterFiling(const QString& provider, const QStringList& glossary);

private:
    mutable std::mutex m_lock;
    std::optional<quint64> m_task; // the running re-prime's number
    quint64 m_next = 0;
    // Each re-prime has a flag of its own, so one cancelled stays cancelled when the next begins.
    std::shared_ptr<std::atomic<bool>> m_cancelledFlag;
};

} // namespace tollvane
