#pragma once
#include "dictation/controller/CaptureSpiller.h"
#include "dictation/delivery/DictationDelivery.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/PartialStore.h"
#include "platform/audio/MicrophoneCapture.h"
#include "speech/TranscriptionEngine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

class GlobalHotkeys;
class LiveDecode;
class PushToTalkKey;
class SerialQueue;
class Transcriber;

// What started a session; the case name is what the start line prints. Quick capture files into the vault.
enum class CaptureTrigger { rightOption, dictateShortcut, quickCaptureShortcut };
// Where a start came from: "hotkey", "menubar" (the tray item and the bar's own button), "window-button".
enum class DictationStartSurface { hotkey, menubar, windowButton };
// The key events route() takes.
enum class PTTEvent { shortcutDown, shortcutUp, optionDown, optionUp };
// The dictation bar stages the controller drives (the bar maps them onto its own states).
// `attention`: something failed and the text says what and why.
enum class DictationBarStage { idle, listening, transcribing, attention };

QString toRaw(CaptureTrigger trigger);
QString toRaw(DictationStartSurface surface);

// Whether any voice was heard yet: voiceDetected for good once a sample reaches 0.001; until then pending for
// the first 3 seconds, noVoice after.
struct NoVoiceMonitor {
    enum class Verdict { pending, noVoice, voiceDetected };
    Verdict verdict = Verdict::pending;
};

struct MeetingBlockedDictationStatus {
    static constexpr const char* blockedText = "Meeting recording. Stop it to dictate.";
    // "Ready" in place of the meeting refusal once the meeting no longer records; any other text stays.
    static QString next(const QString& current, bool meetingRecording);
};

struct DictationStartTiming {
    // "dictation start timing: schedule=<n>ms ready_wait=<n>ms"
    static QString line(int scheduleMs, int readyWaitMs);
};

struct DictationStopTiming {
    // "dictation hud: <stage> at <n>ms since release"
    static QString hudStageLine(const QString& stage, int msSinceRelease);
};

// The finished raw transcript of one released dictation and what the delivery needs to know of its session.
// This is where the controller hands over to the stop-and-process pipeline (custom words, cleanup, paste or
// filing, history); the checkpoint and spill files stay until that pipeline says the text is safe.
struct FinalizedDictation {
    QString sessionID;
    QString text; // raw: before custom words and cleanup; may be empty
    int chunkCount = 0;
    bool anyDecodeFailed = false;
    NoVoiceMonitor::Verdict noVoice = NoVoiceMonitor::Verdict::pending;
    CaptureTrigger trigger = CaptureTrigger::dictateShortcut;
    CaptureDestination destination = CaptureDestination::paste;
    std::optional<QString> captureStartBundleID;
    quint32 captureStartWindow = 0; // the top-level window in front at the start; 0 unknown
    QStringList glossaryTerms;
    std::optional<QDateTime> lastKeyReleaseAt;
    std::optional<QDateTime> recordingStartedAt;
    QDateTime pressedAt; // the press that began it, a moment before the recording
    std::optional<FocusAtPress> focusAtPress; // where the desktop names no window
    QDateTime finalizeStartedAt; // when the release began the tail's finalization
    bool microphoneLost = false; // the capture ended because the input device went away
};

// The owner of one dictation at a time, from the trigger (shortcut, right Alt, tray, bar, window button) to the
// finalized transcript: refusals, the start of the capture with its checkpoint header and spill file, the chunk
// loop that decodes about every 20 seconds of speech while the key is held and keeps checkpoint and spill up to
// date, and at release the tail decode (with the in-house engine racing the Whisper path when it is the chosen
// engine). Main thread only; every transcriber call runs on the controller's own serial worker, so the main
// loop never waits for a model, the microphone or a decode.
class DictationController : public QObject {
    Q_OBJECT
public:
    struct ResponderFacts {
        bool frontmost = false;
        bool keyWindow = false;
        bool textView = false;
        bool textField = false;
        bool editable = false;
    };

    // What the controller uses of the rest of the application. Each has a default that stands for "not there":
    // no bar, no meeting recording, no front application, the Whisper engine only, the preferences' glossary.
    struct Hooks {
        std::function<void(DictationBarStage, const QString& text)> setBar;
        std::function<void(bool localBadge)> setLocalBadge;
        // What the idle bar offers to start a dictation: verb and key ("Press", "Ctrl+Alt+Y"); empty for right Alt.
        std::function<void(const QString& verb, const QString& key)> setTalkHint;
        // A notice over the bar while a press cannot be taken; none ends it.
        std::function<void(const std::optional<QString>& text)> heldNotice;
        // Connects the bar's own button to the controller's toggle and shows the bar.
        std::function<void(std::function<void()> toggle)> installBar;
        std::function<bool()> meetingRecording;
        std::function<void()> toggleMeeting; // the "meeting" shortcut's key-up
        std::function<std::optional<QString>()> frontmostBundleID;
        std::function<quint32()> frontmostWindow; // the front top-level window, 0 when unknown
        // Where the desktop names no front window and tells no window's history: the read of the accessibility bus's
        // active window, run off the main thread; nothing where it does not apply.
        std::function<std::function<FocusAtPress()>()> focusAtPress;
        std::function<ResponderFacts()> selfResponderFacts;
        std::function<void(bool trusted)> pinEditableFocus;
        // Blocking, on the worker: the glossary terms of a capture.
        std::function<QStringList()> buildGlossary;
        // Session-start warm-ups of the cleanup route (access token, Claude Code, local model); main thread.
        std::function<void(const QStringList& glossary, const std::optional<QString>& bundleID)> prewarmCleanup;
        // Early cleanup of settled text: reset at every start, offered the chunk texts after each new chunk.
        std::function<void()> resetEarlyCleanup;
        std::function<void(const QStringList& settledChunks)> spawnEarlyCleanup;
        // The engine a dictation released now uses, and the in-house engine's decode of the whole recording
        // (blocking, on the worker; none when it failed).
        std::function<TranscriptionEngine()> activeEngine;
        std::function<std::optional<QString>(const std::vector<float>& samples)> klavonTranscribe;
        // The stop-and-process pipeline. It owns the session from here and calls finishProcessing() when done.
        // Without one, an empty transcript is discarded (or kept after a decode failure) and a non-empty one
        // stays in its checkpoint and spill files for the launch recovery: nothing is lost.
        std::function<void(const FinalizedDictation&)> processTranscript;
        std::function<void(const QString& title, const QString& body)> notify; // Notifier::warn when unset
        std::function<void(const QString& line)> log; // MarrowbeckLog::write when unset
        int loopIntervalMs = 1000;
        QString partialsDir; // PartialStore::defaultDir() when empty
    };

    static DictationController& shared();
    // The application's controller (it owns it and tears it down at quit), or none to withdraw it first.
    static void setShared(DictationController* controller);
    // At the application's exit, when the shared controller exists: the worker finishes the job it is running and
    // drops those not begun, so that no thread is inside a model while the process's statics are torn down.
    static void settleSharedForExit();

    explicit DictationController(Transcriber& transcriber, QObject* parent = nullptr);
    DictationController(Transcriber& transcriber, Hooks hooks, QObject* parent = nullptr);
    ~DictationController() override;

    // The hooks of the shared controller; the application fills them before start().
    Hooks& hooks() { return m_hooks; }

    // Once at launch: the bar (when onboarded), the shortcuts and right Alt. Either may be null. Where one is
    // unavailable the user is told in plain words and the tray's Start Dictation keeps working.
    void start(GlobalHotkeys* hotkeys, PushToTalkKey* pushToTalk);
    void installHUD();
    void warmModels();

    void startRecording(CaptureTrigger trigger, DictationStartSurface surface);
    void stopAndProcess();
    // Ends a capture that right Alt started with nothing kept or delivered: the key was part of a chord.
    void cancelCapture();
    void route(PTTEvent event, CaptureTrigger trigger, bool commandHeld);
    // The meeting controller's state, first the current value and then every change.
    void meetingStateChanged(bool meetingRecording);

    // For the stop-and-process pipeline: the end of processing with the status to show; the empty-capture
    // decision; and the removal of the session's checkpoint and spill once the text is safe elsewhere.
    void finishProcessing(const QString& status);
    // The pipeline's own end: processing is over, the status and the bar stay as the pipeline left them.
    void endProcessing() { setProcessing(false); }
    void setStatus(const QString& status);
    void discardOrRetainEmptyCapture();
    void deleteSessionFiles();
    void logHudStage(const QString& stage);

    static std::optional<QString> currentVaultRoot();
    // A capture's glossary when no hook gives one: the custom words, the vault's people, projects and tags,
    // the shipped terms. Blocking; any thread.
    static QStringList standardGlossary();

    bool isRecording() const { return m_isRecording; }
    bool processing() const { return m_processing; }
    // What the bar says to a press that comes while the last dictation is still being processed.
    static constexpr const char* stillProcessingText = "Still tidying the last dictation";
    static constexpr const char* stillTranscribingText = "Still transcribing the last dictation";
    QString processingNotice() const;
    // The last dictation's text is ready and its paste waits for the held key to be let go.
    static constexpr const char* pastesOnReleaseText = "The last dictation pastes when you release the key";
    void deliveryWaitsForKeyRelease();
    // The status and bar text of a dictation whose microphone went away before anything was heard.
    static constexpr const char* microphoneLostText = "The microphone went away before anything was heard.";
    // A start asked without a key held (the bound command) while processing: the notice shows for a moment.
    void refuseStartWhileProcessing();
    bool modelWarm() const { return m_modelWarm; }
    // A start request is being turned into a capture (neither recording nor processing yet).
    bool isStarting() const { return m_starting; }
    QString status() const { return m_status; }
    QString sessionID() const { return m_sessionID; }
    const PartialStore& partialStore() const { return m_partialStore; }
    const AudioSpillStore& spillStore() const { return m_spillStore; }
    NoVoiceMonitor::Verdict noVoiceVerdict() const { return m_noVoice.verdict; }

    static constexpr int kChunkSamples = 320000; // 20 s
    static constexpr int kChunkLookbackSamples = 32000; // 2 s
    static constexpr int kMinimumDecodeSamples = 1600; // 0.1 s
    static constexpr int kMaxSpillSamples = 28800000; // 30 min
    static constexpr int kContextChars = 200;
    static constexpr int kLiveFeedPeriodMs = 100; // one microphone buffer

signals:
    void isRecordingChanged(bool recording);
    void processingChanged(bool processing);
    void modelWarmChanged(bool warm);
    void statusChanged(const QString& status);
    void transcriptFinalized(const tollvane::FinalizedDictation& dictation);

private:
    struct ChunkStep;
    struct TailResult;

    void registerHotkeys(GlobalHotkeys& hotkeys);
    void setupPushToTalkKey(PushToTalkKey& key);
    void startTaskReady(const QDateTime& pressedAt, const QDateTime& taskStart, bool ready);
    void readFocusAtPress();
    void captureStarted(const std::optional<QString>& error);
    void glossaryReady(const QStringList& terms);
    void endStartTask();
    void writeCheckpointHeader();
    void pinLocalBadge();

    void startChunkLoop();
    void scheduleChunkStep();
    void runChunkStep();
    void applyChunkStep(const ChunkStep& step);
    void cancelChunkLoop(std::function<void()> ended);
    QString noVoiceText(bool heard);

    void finalizeTranscript(std::function<void(QString text, int chunkCount)> done);
    qsizetype releaseTailStart();
    void processFinalized(const QString& text, int chunkCount);

    void microphoneLost(const tollvane::MicrophoneError& error);
    void setRecording(bool recording);
    void setProcessing(bool processing);
    void setBar(DictationBarStage stage, const QString& text);
    void log(const QString& line) const;
    // Runs `work` on the worker, then `then` with its result on the main thread (dropped when this is gone).
    template<class T> void offMain(std::function<T()> work, std::function<void(T)> then);
    void offMain(std::function<void()> work, std::function<void()> then);

    Transcriber& m_transcriber;
    Hooks m_hooks;
    std::unique_ptr<SerialQueue> m_worker;
    bool m_destroying = false;
    // Set while the application leaves: the worker skips the jobs it has not begun.
    std::shared_ptr<std::atomic<bool>> m_leaving = std::make_shared<std::atomic<bool>>(false);
    void waitForIdleWorker();

    bool m_isRecording = false;
    QString m_status = QStringLiteral("Ready");
    bool m_modelWarm = false;
    bool m_processing = false;
    // A press refused while processing, not yet released: its release starts nothing either.
    bool m_refusedPressHeld = false;
    bool m_tidying = false; // the dictation being processed has reached its cleanup
    QStringList m_glossaryTerms;
    std::optional<QDateTime> m_recordingStartedAt;
    PartialStore m_partialStore;
    AudioSpillStore m_spillStore;
    qsizetype m_spilledSample = 0;
    bool m_anyDecodeFailed = false;
    bool m_microphoneLost = false;
    qsizetype m_chunkStartSample = 0;
    qsizetype m_settledSample = 0;
    QStringList m_dictationChunkTexts;
    int m_chunkIndex = 0;
    QString m_sessionID;
    NoVoiceMonitor m_noVoice;
    qsizetype m_noVoiceScanSample = 0;
    QString m_hudListeningText = QStringLiteral("Listening…");
    bool m_pttDown = false;
    CaptureTrigger m_trigger = CaptureTrigger::dictateShortcut;
    CaptureDestination m_captureDestination = CaptureDestination::paste;
    std::optional<QString> m_captureStartBundleID;
    quint32 m_captureStartWindow = 0;
    std::optional<FocusAtPress> m_captureStartFocus;
    quint64 m_presses = 0; // the focus read at a press is that press's only
    std::optional<QDateTime> m_lastKeyReleaseAt;
    QDateTime m_finalizeStartedAt;
    QDateTime m_pressedAt;

    // The start task: from the request until the chunk loop runs. A stop asked for meanwhile is remembered and
    // carried out as soon as recording has begun, so a quick tap never leaves the microphone on.
    bool m_starting = false;
    bool m_stopRequestedDuringStart = false;
    bool m_cancelRequestedDuringStart = false;

    // The chunk loop: one step at a time, the next one a loop interval after the last one ended.
    QTimer m_loopTimer;
    bool m_loopRunning = false;
    bool m_stepInFlight = false;
    std::function<void()> m_loopEnded;

    // The running capture decoded while it is recorded, where the recognizer takes audio as it arrives: one
    // utterance per chunk, ended at the chunk's cut and at the release. Null for a recognizer of whole buffers.
    std::shared_ptr<LiveDecode> m_live;
    void stopLiveDecode();

    // The spill of the running capture, written as the audio arrives, and the live decode's feed; last, so they
    // stop before the rest goes.
    CaptureSpiller m_spiller;
    PeriodicWork m_liveFeeder;
};

} // namespace tollvane
