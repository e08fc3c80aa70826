#pragma once
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/TimingLogLines.h"
#include "foundation/Result.h"
#include "platform/audio/MicrophoneCapture.h"
#include "platform/recognizer/SpeechRecognizer.h"
#include "speech/DecodedSegment.h"
#include "speech/SilenceGate.h"

#include <QList>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace tollvane {

class AudioFileFeed;
class LiveDecode;
class MeetingSegmentChecks;

// What the transcriber loads with. On Linux a Whisper model is a ggml file of our runner in the stable model
// store; "small.en", the model that ships, is served by the packaged recognizer (pocketsphinx, "en-us") as long
// as no Whisper file of it is in the store.
struct TranscriberBackends {
    std::shared_ptr<SpeechRecognizer> whisper; // reads the store's ggml files; null in a build without the runner
    std::shared_ptr<SpeechRecognizer> bundled; // serves "small.en" when the store has no file for it
    QString bundledModelName = QStringLiteral("en-us");
    QString storeRoot; // empty: StableModelStore::defaultRoot()
    // Builds the upgrade lane of a loaded model in the background. Linux has one CPU lane, so the live setup
    // leaves it null and the upgrade never starts; a test plugs one in to drive the idle swap.
    std::shared_ptr<SpeechRecognizer> upgradeLane;
    // The meeting recorder's audio checks for the hallucination filter; without them segments are not filtered.
    std::shared_ptr<const MeetingSegmentChecks> meetingChecks;
    // The meeting lane's speech gate; the dictation silence gate when unset.
    std::function<SilenceGate::Plan(std::span<const float>, MeetingAudioPath)> meetingSpeechGate;
};

// Where the transcriber's lines go: the application log, the error reporter and user notices by default.
struct TranscriberSinks {
    std::function<void(const QString&)> log;
    std::function<void(ErrorArea, const QString& code, const QString& message)> report;
    std::function<void(const QString& title, const QString& body)> warn;
    static TranscriberSinks live();
};

// The single owner of the Whisper-family recognizer, shared by dictation, recovery, meetings and the model
// download, so a model is loaded once. It loads and warms a model, records the microphone through its capture,
// hands out slices, and decodes buffers to text or to timed segments with dead-air trimming, glossary bias and
// one unbiased retry.
//
// Thread rule: any thread. The state is guarded by m_mutex, which is never held across a model load, a decode
// or a wait for the microphone, so a slice or a second decode proceeds while one runs. Loads and decodes block
// their caller for seconds: call them off the main thread. Concurrent callers of one load share it.
class Transcriber {
public:
    using PipelineResult = Result<std::shared_ptr<RecognizerPipeline>, RecognizerError>;

    static Transcriber& shared();
    // The process's recognizers and microphone, as `shared()` makes them when the application installed none.
    // `meetingSpeechGate`: the meeting lanes' gate (the voice-activity model's, above this library); none: the
    // energy gate.
    static std::unique_ptr<Transcriber> makeLive(
        std::function<SilenceGate::Plan(std::span<const float>, MeetingAudioPath)> meetingSpeechGate = {});
    // The application's transcriber (it owns it and tears it down at quit), or none to withdraw it first.
    static void setShared(Transcriber* transcriber);

    Transcriber(TranscriberBackends backends, std::shared_ptr<MicrophoneCapture> microphone,
        TranscriberSinks sinks = TranscriberSinks::live());
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    void setMeetingActive(bool active);
    // The meeting recorder's audio checks for the hallucination filter, installed by the recorder built over this
    // transcriber (the live transcriber is made without them).
    void setMeetingChecks(std::shared_ptr<const MeetingSegmentChecks> checks);
    void setGlossaryPrompt(const QString& prompt);
    bool isReady() const;
    std::optional<QString> residentModel() const;
    bool isOnUpgradedLane() const;
    // The packaged recognizer and its model ("pocketsphinx en-us") when it is what would decode for `model`,
    // none when a Whisper file of the store does.
    std::optional<QString> packagedRecognizerFor(const QString& model) const;

    // True when the pipeline now loaded is for exactly `model`.
    bool warmUp(const QString& model);
    // Nothing when `model` was already loaded, else the call's wall time in whole milliseconds (also when the
    // load failed).
    std::optional<int> ensureLoaded(const QString& model);

    // Asked at every capture start: recorded 16 kHz samples to feed at real pace in place of the microphone (the
    // debug replay), or none for the live microphone. Set once at launch.
    using CaptureReplay = std::function<std::optional<std::vector<float>>()>;
    void setCaptureReplay(CaptureReplay replay);

    // Loads the model and starts recording. Not on the microphone's own thread: it waits for the device's answer.
    // A microphone started early is the one it records from, with what it heard since.
    Result<void, QString> startCapture(const QString& model);
    // Starts the microphone at once without waiting for its answer, so that words spoken at the press are kept
    // however long the rest of the start takes; the next startCapture() takes it over. Any thread.
    void startMicrophoneEarly();
    // Stops a microphone started early when no capture follows it.
    void cancelEarlyMicrophone();
    std::vector<float> sampleSlice(qsizetype from, qsizetype to) const;
    int sampleCount() const;
    // The capture the samples come from; its failure signals tell a listener the device went away.
    MicrophoneCapture* microphone() const { return m_microphone.get(); }
    std::vector<float> fullSessionSamples() const;
    std::vector<float> relativeEnergySeries() const;
    std::vector<float> stopCaptureAndTail(qsizetype from);

    // The text of a dictation buffer; "" without a decode (no pipeline, 0.1 s or less, no speech, only
    // non-speech); nothing when the decode failed or `cancel` stopped it.
    std::optional<QString> decodeChunk(
        const std::vector<float>& samples, const QString& context, const QString& label, std::stop_token cancel = {});
    // A meeting's decode, segments timed from the first of `samples` (leading silence the gate trims included); a
    // `provisional` one is a live preview, which the recognizer may search less widely.
    QList<DecodedSegment> transcribeSegments(const std::vector<float>& samples, MeetingAudioPath path,
        bool chunkWasHardCut, const QString& label, bool provisional = false);
    SilenceGate::Plan meetingSpeechPlan(const std::vector<float>& samples, MeetingAudioPath path) const;

    std::optional<WhisperTimingsValues> consumeLastWhisperTimings();

    // The running capture decoded while it is recorded, from `from` on, where the loaded recognizer takes audio as
    // it arrives (see LiveDecode); null when it decodes whole buffers only, and decodeChunk does it all.
    std::shared_ptr<LiveDecode> beginLiveDecode(qsizetype from, qsizetype feedAhead);

    // A buffer of this many samples or fewer is not decoded.
    static constexpr qsizetype kMinimumDecodeSamples = 1600;

    // The catalog's shipped model, the default and the fallback.
    static constexpr const char* fallbackModel = "small.en";

private:
    friend class LiveDecode; // logs, reports and keeps its timings as the decodes here do

    struct Loaded {
        std::shared_ptr<RecognizerPipeline> pipeline;
        QString model;
    };
    using LoadOutcome = Result<Loaded, RecognizerError>;

    PipelineResult pipeline(const QString& model);
    QString effectiveModel(const QString& requested) const;
    LoadOutcome loadWithFallback(const QString& model);
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(
        SpeechRecognizer* lane, const QString& model, std::optional<ComputeOptions> compute);
    std::optional<QString> installedFile(const QString& model) const;

    void startBackgroundUpgrade(const QString& model);
    void upgradeReady(
        std::shared_ptr<RecognizerPipeline> pipeline, const QString& builtFor, bool cancelled, quint64 generation);
    void upgradeFailed(const RecognizerError& error, const QString& builtFor, bool cancelled, quint64 generation);
    void attemptEngineSwap();
    void attemptEngineSwapLocked();
    void resetUpgradeStateLocked();

    struct DecodeScope {
        explicit DecodeScope(Transcriber* owner);
        ~DecodeScope();
        Transcriber* t;
        QString model; // the loaded model's name when the decode began
    };
    std::optional<std::vector<float>> trimmedForDecode(
        const SilenceGate::Plan& plan, const std::vector<float>& samples, const QString& label) const;

    DecodingOptions baseOptions(RecognizerPipeline& pipeline, const QString& model);
    std::optional<std::vector<int>> biasTokens(RecognizerPipeline& pipeline, const QString& context) const;
    std::vector<int> suppressionIDs(RecognizerPipeline& pipeline, const QString& model);
    std::optional<QString> decodeToText(std::shared_ptr<RecognizerPipeline> pipeline, const std::vector<float>& samples,
        const QString& context, const QString& label, std::stop_token cancel);
    QList<DecodedSegment> decodeToSegments(std::shared_ptr<RecognizerPipeline> pipeline,
        const std::vector<float>& samples, const QString& label, MeetingAudioPath path, bool chunkWasHardCut,
        bool provisional);
    QList<DecodedSegment> filterHallucinations(const QList<DecodedSegment>& segments, const QString& label,
        bool chunkWasHardCut, std::span<const float> samples) const;
    std::optional<WhisperTimingsValues> logWhisperTimings(
        const QString& label, const std::vector<TranscriptionResult>& results) const;
    static QString join(const std::vector<TranscriptionResult>& results);

    void log(const QString& line) const;
    void report(const QString& code, const QString& message) const;

    const TranscriberBackends m_backends;
    const std::shared_ptr<MicrophoneCapture> m_microphone;
    const TranscriberSinks m_sinks;

    mutable std::mutex m_mutex;
    std::shared_ptr<RecognizerPipeline> m_pipe;
    std::optional<QString> m_loadedModel;
    std::optional<std::shared_future<LoadOutcome>> m_loadTask;
    quint64 m_loadTaskId = 0;
    std::shared_ptr<RecognizerPipeline> m_upgradedPipe;
    std::optional<QString> m_upgradedPipeModel;
    bool m_upgradeRunning = false; // the upgrade task is set
    quint64 m_upgradeGeneration = 0; // which upgrade is the current one
    std::stop_source m_upgradeStop;
    std::vector<std::jthread> m_upgradeThreads; // joined by the destructor, never under m_mutex
    bool m_upgradeFailed = false;
    bool m_isOnUpgradedLane = false;
    bool m_liveCaptureActive = false;
    std::optional<std::shared_future<std::optional<MicrophoneError>>> m_earlyStart;
    CaptureReplay m_captureReplay;
    AudioFileFeed* m_replayFeed = nullptr; // lives on the microphone's thread while a replay feeds the capture
    int m_decodeInFlight = 0;
    std::optional<WhisperTimingsValues> m_lastWhisperTimings;
    bool m_meetingActive = false;
    QString m_glossaryPrompt;
    std::shared_ptr<const MeetingSegmentChecks> m_meetingChecks;
    std::optional<std::pair<QString, std::vector<int>>> m_suppressionCache;
};

} // namespace tollvane
