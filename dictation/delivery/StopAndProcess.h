#pragma once
#include "dictation/DictationCleanupAdapters.h"
#include "dictation/delivery/CaptureCompletion.h"
#include "dictation/delivery/DictationTelemetry.h"

#include <QObject>
#include <functional>

namespace tollvane {

class EarlyCleanupSession;

// The capture being stopped, as the dictation controller hands it to the stop pipeline: its finalized
// transcript (the tail decoded and joined to the streamed chunks) and the session's own pieces.
class StoppedCapture {
public:
    struct Finalized {
        QString text; // the raw transcript, before custom words and cleanup; may be empty
        int chunkCount = 0;
    };
    virtual ~StoppedCapture() = default;

    // Stops the capture and finalizes the transcript; `done` on the main thread.
    virtual void finalizeTranscript(std::function<void(Finalized)> done) = 0;
    virtual DictationSessionFacts sessionFacts() const = 0;
    virtual void markKeyRelease(const QDateTime& at) = 0;
    virtual void setRecording(bool recording) = 0;
    virtual void setProcessing(bool processing) = 0;
    // After an empty transcript: the recovery files go, unless a chunk failed to decode.
    virtual void discardOrRetainEmptyCapture() = 0;
    // The local model's warm-up of this session, cancelled once the transcript is known.
    virtual void cancelLocalWarmTask() = 0;
    // Whether the voice monitor decided that no voice was ever heard.
    virtual bool noVoiceDetected() const = 0;
    // The session's early cleanup; none when it had none.
    virtual EarlyCleanupSession* earlyCleanup() = 0;
};

// The road of a dictation from the key release to delivery: finalize, correct custom words, clean (reusing the
// windows cleaned while the user spoke), deliver, record. A failed or refused cleanup never loses text: the raw
// corrected transcript is delivered. The local badge follows the same rule as the data: it stays on only when
// nothing of this dictation leaves the machine. Main thread.
class StopAndProcess : public QObject {
    Q_OBJECT
public:
    struct Services {
        DictationCleanupServices cleanup; // the providers behind the six adapters
        CaptureCompletion* completion = nullptr;
        DictationTelemetry* telemetry = nullptr;
        DictationFeedback* feedback = nullptr;
        std::function<bool()> replayLive; // empty: the debug replay's own state
        std::function<void(const AnalyticsEvent&)> analytics; // empty: the application's analytics
        // Whether the Claude Code tool is there (the auth-mode label when nothing else ran).
        std::function<bool()> claudeToolFound;
        std::function<void(const DictationCompletionContext&)> completed; // tests, the bench
    };

    explicit StopAndProcess(Services services);

    // Ends the capture and starts processing; returns at once. Does nothing while `capture` is not recording:
    // the caller passes `isRecording` as it stands.
    void stopAndProcess(StoppedCapture& capture, bool isRecording);
    // The same road for a capture its controller has already stopped (flags, bar and release marked): from
    // the finalized transcript on. `finalizeStartedAt` is when the finalization began, the transcribe timing's
    // start.
    void processStopped(StoppedCapture& capture, const QDateTime& finalizeStartedAt);
    // The user gave up on a cleanup that runs (the bar's Cancel): the raw text is delivered at once, as the
    // fallback does at its timeout, and the late answer is dropped. False when no cleanup was running.
    bool skipCleanup();
    bool cleanupRunning() const { return static_cast<bool>(m_skipCleanup); }

    // The tool cleaner behind "claude": the user's own Claude Code through its command-line runner.
    static std::unique_ptr<ClaudeDictationCleaner> claudeToolCleaner();
    // The early-window path's model and auth-mode labels, as routing reports them for the same provider.
    static std::pair<QString, QString> earlyLabels(
        const QString& provider, const QString& speechModel, const QString& authModeFallback);

private:
    void process(StoppedCapture& capture, const QDateTime& t0);
    void transcribed(StoppedCapture& capture, const QDateTime& t0, const StoppedCapture::Finalized& finalized);
    void finishEmptyTranscript(StoppedCapture& capture);
    void capture(const AnalyticsEvent& event) const;
    bool replayLive() const;

    Services m_services;
    std::function<void()> m_skipCleanup;
};

} // namespace tollvane
