#pragma once
#include "dictation/bar/CallSource.h"
#include "dictation/recovery/PartialStore.h"
#include "meetings/attribution/SpeakerCentroidMatcher.h"
#include "meetings/attribution/TranscriptSegment.h"
#include "meetings/companion/CompanionMicLabel.h"
#include "meetings/echo/IncrementalEchoSuppression.h"
#include "meetings/echo/MeetingAecEngine.h"
#include "meetings/lane/MeetingEnergyTimeline.h"
#include "meetings/lane/MeetingInputResolver.h"
#include "meetings/lane/MeetingMicHealth.h"
#include "meetings/lane/MeetingThemHealth.h"
#include "meetings/preview/MeetingPreviewEchoGate.h"
#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "meetings/recorder/CallMuteFollow.h"
#include "meetings/recorder/MeetingAttributionDigest.h"
#include "meetings/recorder/MeetingAudioSpill.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingDigestRecords.h"
#include "meetings/recorder/MeetingTranscriptLines.h"
#include "meetings/recorder/RecorderSegmentChecks.h"
#include "meetings/speakers/FarSpeakerBacklog.h"
#include "speech/DecodedSegment.h"
#include "speech/SilenceGate.h"
#include "speech/TranscriptionEngine.h"

#include "platform/audio/AudioDevices.h"

#include "foundation/SerialQueue.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class KlavonInProcessEngine;
struct MeetingDecodeRoute;
class SampleBuffer;
class Transcriber;

// The other side of a call ("Them"): a new capture at every start and resume of a call-mode meeting. `start`
// answers an error text when it cannot start; the meeting then records the microphone alone.
struct MeetingSystemLane {
    std::function<std::optional<QString>()> start;
    std::function<void()> stop;
    SampleBuffer* buffer = nullptr;
};

// Turns a meeting into transcript segments: every 100 ms it samples the microphone lane, at a pause after 15 s or
// at 28 s it cuts, decodes the chunk with the last second of the previous one in front, stitches the seam, guards
// the segments, appends them to the session's partial file and keeps the meeting checkpoint. All state lives on
// the recorder's own serial queue; the loop sleeps on its own thread through an injectable clock. In a call a drain
// decodes the system lane on a thread of its own beside the microphone's, and waits for it before it takes in either
// lane's words, so `Options::decode` may be called from two threads at once. One recorder serves every capture of
// the process: `start` resets it, `stop` leaves the transcript readable.
class MeetingRecorder final : public QObject {
    Q_OBJECT

public:
    using Decode = std::function<QList<DecodedSegment>(
        const std::vector<float>& window, MeetingAudioPath path, bool chunkWasHardCut, const QString& label)>;
    struct Clock {
        std::function<double()> now; // seconds on a steady clock
        std::function<void(double)> sleep; // the loop's pause between ticks
        std::function<void()> wake; // ends a sleep early at stop; may be empty
        std::function<QDateTime()> wallNow; // the session id and the ISO times
    };
    struct MicLane {
        // An error text when the microphone cannot start.
        std::function<std::optional<QString>(bool sourceIsLiveCall)> start;
        std::function<void()> stop;
        SampleBuffer* buffer = nullptr;
        // The device the microphone records from now; may be empty.
        std::function<std::optional<AudioDeviceIdentity>()> liveDevice;
        // Starts the microphone on the chosen device (none: the default input); used instead of `start` when set.
        std::function<std::optional<QString>(bool sourceIsLiveCall, std::optional<uint32_t> inputDeviceID)> startOn;
        // Moves the running microphone to another input (none: back to following the default input); an error text
        // when the switch failed. May be empty.
        std::function<std::optional<QString>(std::optional<uint32_t> inputDeviceID)> switchInput;
    };
    // The audio server's view of the inputs, for the input choice at start and resume; each may be empty.
    struct InputDevices {
        std::function<MeetingInputResolver::Resolution(
            bool followCallApp, std::optional<uint32_t> userOverride, const std::optional<CallSource>& source)>
            resolve;
        std::function<PulseAudioDevices::InputState(const QString& reason)> inputState;
        std::function<std::optional<QString>(uint32_t)> deviceName;
        std::function<bool(uint32_t liveInputID)> jackMicRisk;
        std::function<PulseAudioDevices::OutputRoute()> outputRoute; // the default output
    };
    // One consistent read for the companion window.
    struct LiveDisplaySnapshot {
        QString transcript;
        QString provisional;
        std::optional<QString> micName;
        bool callMuted = false;
        CompanionMicLabel::SystemAudioStatus systemAudio = CompanionMicLabel::SystemAudioStatus::ok;
        std::optional<uint32_t> micDeviceID;
        bool jackMicRisk = false;
        QList<std::optional<double>> lineStartSeconds;
    };
    struct Options {
        std::optional<Clock> clock; // default: real time
        Decode decode; // default: the decode route over the transcriber
        std::optional<PartialStore> partials;
        std::optional<MeetingCheckpointStore> checkpoints;
        std::optional<MeetingAudioSpill> spill; // default: beside the checkpoint
        QString markerURL;
        std::function<vaultcrypto::VaultLockState()> lockState; // default: the vault session's
        std::function<void(const QString&)> log; // default: the application log
        // Loads the recognizer model and answers the model resident after it; default: the transcriber's.
        std::function<std::optional<QString>(const QString&)> loadModel;
        // The model the transcriber holds now; default: the transcriber's.
        std::function<std::optional<QString>()> residentModel;
        InputDevices inputDevices;
        MeetingSystemLane system;
        // The streaming preview of both lanes; default: over the packaged pocketsphinx.
        std::function<std::unique_ptr<MeetingSpeechPreviewLane>(std::function<void(const QString&)> log)> speechPreview;
        // After the microphone moved to another input: the echo canceller learns the lag afresh; default: the
        // shared canceller's.
        std::function<void()> forgetEchoLag;
        // The call's mute state, asked every half second while recording; blocks up to its own limit, off the
        // recorder's queue. Unset: the state stays unknown and nothing is dropped.
        std::function<CallMuteFollow::ProbeResult(const std::optional<CallSource>& source)> callMuteProbe;
        // The forensics probe, every half second while recording, off the recorder's queue: the process lines of
        // who uses the sound server now, then the mute controls the call shows. Unset: no process lines.
        std::function<QStringList()> forensicsProbe;
        // The speaker number of each span of a system-lane chunk (seconds from its first sample); default: the
        // process's diarizer.
        std::function<QList<std::optional<int>>(
            const QString& sessionID, const std::vector<float>& samples, const QList<SpeakerOverlapVote::Span>& spans)>
            diarize;
        // Whether the speaker model is ready, and a wait until its load has ended: far chunks heard before it was
        // ready are numbered once it is, and at the Stop. Default: the process's diarizer; beside a `diarize` of
        // the options', ready at once.
        std::function<bool()> speakerModelReady;
        std::function<void()> awaitSpeakerModel;
        // Wall seconds from the Stop click that the chunks still undecoded get; a lane still decoding then has its
        // chunk's preview words stand in, so a slow decode cannot hold the note. Default: 2.2 s; the last chunk's
        // decodes get 0.3 s at least, even when an earlier drain used that time up.
        std::optional<double> stopDecodeSeconds;
    };
    static constexpr const char* startAborted = "StartAborted";

    MeetingRecorder(Transcriber* transcriber, MicLane mic, Options options = {}, QObject* parent = nullptr);
    ~MeetingRecorder() override;

    // The application's recorder while its owner lives; null otherwise.
    static MeetingRecorder* shared();
    static void setShared(MeetingRecorder* recorder);
    // Before the first meeting only (the options are read without a lock).
    void setStopDecodeSeconds(double seconds) { m_options.stopDecodeSeconds = seconds; }

    // Set by the controller before `start`.
    void setSourceSlug(const QString& slug);
    // The call the capture belongs to (none: started by hand); its processes are the call application.
    void setCallSource(const std::optional<CallSource>& source);
    void setEngine(TranscriptionEngine engine, KlavonInProcessEngine* klavon);

    // An error text when the microphone did not start, or `startAborted` when a stop came during the model load.
    std::optional<QString> start(const QString& model, MeetingCaptureMode mode);
    // Ends the capture after decoding what is left; the transcript text.
    QString stop();
    void pause();
    std::optional<QString> resume();
    // The click of Pause or Stop, on any thread and at once (the queue may be busy with a decode): no sample
    // after it reaches the meeting; `pause` or `stop` then drains what came before.
    void closeInputs();
    // The click of Stop, at once: from here the chunks still undecoded have the stop's time for their decodes, even
    // while a drain holds the queue. `stop` does it too when nobody did before.
    void beginStop();
    // The click of Resume, at once: the microphone and the system tap take audio again while the pause's decode
    // may still hold the queue; `resume` then takes up what the click did.
    void reopenInputs();
    // The user's pick from the microphone menu for this capture (none: follow the meeting app): a running capture
    // moves to it at once, a paused one at its resume.
    void setInputDeviceOverride(std::optional<uint32_t> deviceID);
    std::optional<AudioDeviceIdentity> inputDeviceAtStart() const;
    std::optional<AudioDeviceIdentity> inputDeviceAtStop() const;
    std::optional<MeetingInputDevicePolicy::Choice> activeInputChoice() const;
    std::optional<MeetingOutputRoute> outputRouteAtStart() const;
    std::optional<MeetingOutputRoute> outputRouteAtStop() const;

    QString displayTranscript() const;
    QList<std::optional<double>> displayLineStartSeconds() const;
    // The microphone's uncommitted preview words.
    QString provisionalPreviewText() const;
    LiveDisplaySnapshot liveDisplaySnapshot() const;
    QList<TranscriptSegment> segments() const;
    int micSegmentCount() const;
    int systemSegmentCount() const;
    MeetingThemHealth::Verdict themHealthVerdict() const;
    // Whether the capture records the other side of the call now; whether it ever did in this capture, and the
    // loudest sample it heard.
    bool systemLaneRunning() const;
    bool systemTapEverPresent() const;
    float systemPeakObserved() const;
    // The records of the capture, kept after stop for the attribution digest.
    QList<MeetingChunkBoundary> chunkBoundaries() const;
    QList<MeetingEnergyVerdictRecord> energyVerdicts() const;
    MeetingEnergyGateObservability::Summary energyGateSummary() const;
    int forensicsTick() const;
    QList<MeetingEchoPairDigest> echoPairDigests() const;
    // The capture's attribution digest, for the controller once the note was written or not; changes nothing.
    MeetingAttributionDigest attributionDigest(const QString& finalizedAtISO, const QString& outcome) const;
    // Preview texts, each without its trailing ellipsis, trimmed, empty ones left out, joined by spaces.
    static QString previewText(const QList<TranscriptSegment>& held, const QList<TranscriptSegment>& provisional);
    MeetingCaptureMode captureMode() const;
    MeetingMicHealthSession micHealth() const;
    QString sessionID() const;
    std::optional<QString> meetingModel() const;
    qint64 transcribeMs() const;
    int chunkEpoch() const;
    // A decoder preview is running (it blocks both lanes' next one until it comes back).
    bool previewDecodeInFlight() const;
    QString startedAtISO() const;
    // Where this recorder keeps a session's files, for the save that clears or keeps them.
    const PartialStore& partialStore() const { return m_partials; }
    const MeetingCheckpointStore& checkpointStore() const { return m_checkpoints; }
    const MeetingAudioSpill& audioSpill() const { return m_spill; }
    const QString& markerURL() const { return m_options.markerURL; }

    // In a call, the lane that has delivered only silence (or nothing) for `laneSilentSeconds` while the other
    // lane heard someone speak in that time: a lane gone deaf, which the meeting's face says; none otherwise.
    static constexpr double laneSilentSeconds = 60;
    std::optional<AudioSource> laneSilentWhileOtherSpeaks() const;
    // The stand-ins of a session still waiting for their decodes (a Stop stopped waiting for them).
    QList<MeetingStandIn> pendingStandIns(const QString& sessionID) const;
    bool anyStandInPending() const;

signals:
    void segmentsCommitted(int total);
    // A stand-in's decode ended: its lines take the mark's place, at their times, far voices numbered (no words: the
    // mark goes); `remaining` of the session's stand-ins still decode. From the recorder's queue.
    void standInDecoded(const QString& sessionID, const MeetingStandInWords& decoded, int remaining);

private:
    struct LoopState {
        int ticks = 0;
        double buffered = 0;
        std::deque<float> recentPeaks;
        std::deque<bool> speechFrames;
        std::deque<float> recentSystemPeaks;
        std::deque<bool> systemSpeechFrames; // empty while no system lane runs
        bool systemSpokeSinceCut = false;
        double micPeakSumSinceCut = 0;
        double systemPeakSumSinceCut = 0;
        int ticksSinceCut = 0;
        // Chunk time of each lane's last decoder-preview attempt; none at the start and after every cut.
        std::optional<double> lastMicPreviewAt;
        std::optional<double> lastSysPreviewAt;
    };

    // Resolves the input, starts the microphone on it and notes what it records from; the microphone's error.
    std::optional<QString> acquireSources();
    // Once a second and at every menu pick while capturing: one resolution of the input off the recorder's queue
    // (at most one at a time); its result switches the microphone when it names another device.
    void runInputDeviceProbe();
    void inputDeviceChoiceIngest(const MeetingInputResolver::Resolution& resolution, int generation);
    void noteIgnoredRecorders(const QStringList& bundleIDs);
    void noteDefaultInput(const MeetingInputDevicePolicy::Choice& choice);
    void refreshJackMicRisk();
    std::optional<AudioDeviceIdentity> logInputState(const QString& reason);
    std::optional<MeetingOutputRoute> currentOutputRoute() const;
    void startLoop();
    void cancelLoop();
    void tick(LoopState& state);
    void performDrain(bool chunkWasHardCut);
    // `samplesStart`: where the lane's own clock puts the first of `samples` (placeLaneSamples).
    void runMic(const std::vector<float>& samples, double samplesStart, double chunkEnd, bool chunkWasHardCut);
    // The time of a lane's next `count` drained samples by the lane's capture clock (its start and the samples it
    // delivered since), never past the chunk's end; counts them.
    double placeLaneSamples(AudioSource lane, size_t count, double chunkEnd);
    // The system lane's decode, and the echo handling between the lanes (MeetingRecorderSystemLane.cpp).
    void startSystemLane(const QString& logSuffix);
    void stopSystemLane();
    std::vector<float> cancelEcho(const std::vector<float>& mic, const std::vector<float>& system);
    struct LaneDecode {
        QList<DecodedSegment> segments;
        qint64 ms = 0;
        bool standIn = false; // the preview's words, marked, in place of the decode
    };
    // The system lane's decode of a drain, started beside the microphone's; not valid when it has nothing to decode.
    std::vector<float> systemWindow(const std::vector<float>& samples) const;
    std::future<LaneDecode> startSystemDecode(const std::vector<float>& samples, bool chunkWasHardCut);
    // A lane's decode of `window` on a thread of its own; with `split`, as two halves at once, cut there.
    std::future<LaneDecode> startLaneDecode(
        const std::vector<float>& window, MeetingAudioPath path, bool chunkWasHardCut, const QString& label);
    // The lane's decode; once a stop's time for decoding has run out, the chunk's preview words instead (the
    // decode is left to finish on its own). `carrySamples` of the window came from the chunk before.
    // `windowStart`: the window's time; `spillFrom`: where the window begins in the lane's spill. A stand-in's
    // decode goes on; its segments take the stand-in's place when it ends (finishStandIn).
    LaneDecode awaitDecode(std::future<LaneDecode> pending, AudioSource lane, const std::vector<float>& window,
        size_t carrySamples, double windowStart, qint64 spillFrom);
    // What a lane's decode of a window is read with: the window's time, the audio carried from the chunk before
    // (quiet or the end of a word), and the lane's last line before it, for the seam.
    struct Seam {
        double windowStart = 0;
        size_t carrySamples = 0;
        bool carryWasQuiet = false;
        QString lastFinalText;
        std::optional<SpeakerOverlapVote::Span> lastFinalSpan; // the system lane's
    };
    // A decode's segments as the lane keeps them: on the time line, the seam stitched, the guards applied; none
    // when the decode gave nothing.
    std::optional<QList<TranscriptSegment>> keptMicSegments(QList<DecodedSegment> decoded, const Seam& seam);
    // The same for the system lane; `goesOn`: its first line goes on with the lane's last line before the window.
    struct SystemKept {
        QList<TranscriptSegment> kept;
        bool goesOn = false;
    };
    std::optional<SystemKept> keptSystemSegments(QList<DecodedSegment> decoded, const Seam& seam);
    // A stand-in still decoding, with what its decode is read with when it ends.
    struct LateLane {
        MeetingStandIn standIn;
        std::vector<float> window;
        Seam seam;
    };
    QHash<int, LateLane> m_lateLanes; // this capture's, by stand-in number
    void finishStandIn(const QString& sessionID, const MeetingStandIn& standIn, const QList<DecodedSegment>& decoded);
    // The segments of a stand-in's decode in the lane's transcript, as a chunk decoded in time has them.
    QList<TranscriptSegment> placeLate(const LateLane& lane, const QList<DecodedSegment>& decoded);
    void runSystem(
        const std::vector<float>& samples, double samplesStart, bool chunkWasHardCut, std::future<LaneDecode> decoded);
    void foldEcho(const QList<TranscriptSegment>& batch);
    void numberSpeakers(QList<TranscriptSegment>& segments, const std::vector<float>& window, double windowStart);
    FarSpeakerBacklog m_farSpeakers;
    void numberKeptSpeakers();
    // The chunks kept for want of the speaker model, numbered once it is ready (`wait`: once its load has ended);
    // true when they got numbers.
    bool numberKeptOnceReady(bool wait);
    void logEchoSummary();
    void checkpointIfDue(double now);
    // The checkpoint of what the lanes decoded so far, with the spill counts it covers (m_fileQueue).
    void writeCheckpoint();
    // The lanes' samples not yet on disk go to their spills (m_fileQueue): at a tick those still in the buffers,
    // at a drain the rest of what was drained.
    void spillBuffered();
    void spillDrained(AudioSource lane, const std::vector<float>& drained);
    // When each lane's drains last held sound, and speech.
    struct LaneSound {
        std::optional<double> soundAt;
        std::optional<double> speechAt;
    };
    LaneSound m_micSound;
    LaneSound m_sysSound;
    static void noteSound(LaneSound& lane, const std::vector<float>& drained, double at);
    void observeEnergy(const QList<TranscriptSegment>& candidates);
    QList<TranscriptSegment> displaySegments() const;
    MeetingThemHealth::Verdict themHealthVerdictOnQueue() const;
    LiveDisplaySnapshot liveDisplaySnapshotOnQueue() const;
    // On the queue, in a drain: what the window shows until the drain ends.
    void showDuringDrain();
    QString muteFollowLine() const;
    double sinceStart() const;
    QString iso(const QDateTime& time) const;
    void log(const QString& line) const;
    vaultcrypto::VaultLockState lockState() const;
    std::optional<QString> loadModel(const QString& model);
    std::optional<QString> residentModel() const;
    // The decode route over the recorder's engine settings of this moment.
    MeetingDecodeRoute decodeRoute() const;
    QList<DecodedSegment> decode(const std::vector<float>& window, bool chunkWasHardCut, const QString& label,
        MeetingAudioPath path = MeetingAudioPath::microphone);

    Transcriber* m_transcriber;
    MicLane m_mic;
    Options m_options;
    Clock m_clock;
    PartialStore m_partials;
    MeetingCheckpointStore m_checkpoints;
    MeetingAudioSpill m_spill;
    RecorderSegmentChecks m_checks;
    // A drain holds the queue while the lanes decode, under load longer than the chunk lasted: meanwhile the
    // window reads the words the drain has committed so far instead of waiting for it.
    mutable std::mutex m_drainDisplayMutex;
    mutable std::condition_variable m_drainDisplayChanged;
    bool m_draining = false;
    LiveDisplaySnapshot m_drainDisplay;
    mutable SerialQueue m_queue;
    SerialQueue m_fileQueue;
    SerialQueue m_previewQueue; // the decoder preview's decodes, one at a time, off the recorder's queue
    SerialQueue m_probeQueue; // the input-device resolutions, off the recorder's queue
    SerialQueue m_muteProbeQueue; // the call-mute probes, which may take seconds each
    SerialQueue m_forensicsQueue; // the forensics probes, off the recorder's queue

    // Everything below is touched on m_queue only.
    std::optional<QString> m_meetingModel;
    TranscriptionEngine m_meetingEngine = TranscriptionEngine::whisper;
    KlavonInProcessEngine* m_klavonEngine = nullptr;
    QString m_sourceSlug = QStringLiteral("marrowbeck");
    std::optional<CallSource> m_callSource;
    MeetingCaptureMode m_captureMode = MeetingCaptureMode::call;
    QList<TranscriptSegment> m_segments;
    // The voice print of each far line as it was heard, which the checkpoint keeps beside the line.
    QList<MeetingFarVoice> m_farVoices;
    QString m_sessionID;
    QString m_startedAtISO;
    std::optional<double> m_startedAt;
    std::vector<float> m_micTailCarry;
    bool m_micCarryIsQuiet = false; // the carry is the quiet after a pause, not the end of a word cut apart
    bool m_micCutAtPause = false; // the drain running now was cut at a pause of the microphone
    bool m_systemCutAtPause = false; // and the system lane was quiet then too
    QString m_micLastFinalText;
    int m_chunkEpoch = 0;
    qint64 m_transcribeMs = 0;
    MeetingEnergyTimeline m_energyTimeline;
    MeetingMicHealthSession m_micHealth;
    int m_fragmentGuardDropped = 0;
    int m_fragmentGuardTotalMic = 0;
    int m_energyGateDropped = 0;
    int m_energyGateTotalMic = 0;
    QList<MeetingEnergyVerdictRecord> m_energyVerdicts;
    QList<MeetingChunkBoundary> m_chunkBoundaries;
    QList<MeetingEchoPairDigest> m_echoPairDigests;
    QList<MeetingAttributionDigest::DeviceChange> m_inputDeviceChanges;
    std::optional<EchoSuppressionObservability::Summary> m_lastEchoSummary;
    int m_forensicsTick = 0;
    // The live preview lane fills these; until it records they stay empty.
    QList<TranscriptSegment> m_provisional;
    QList<TranscriptSegment> m_heldProvisional;
    std::unique_ptr<MeetingSpeechPreviewLane> m_speechPreview;
    void feedSpeechPreview();
    void applySpeechPreviewText(const QString& text, AudioSource lane);
    // The decoder preview of both lanes, while the streaming lane is not running (MeetingRecorderPreview.cpp).
    void considerPreviewDecodes(LoopState& state);
    void considerPreviewDecode(
        AudioSource lane, double bufferedSeconds, std::optional<double>& lastDecodeBufferedSeconds);
    void notePreviewSkip(AudioSource lane, const QString& reason, double laneSeconds);
    void flushPreviewSkipStreak(AudioSource lane, double laneSeconds);
    void applyProvisionalResult(AudioSource lane, const QList<DecodedSegment>& segments, double windowStart,
        int dispatchEpoch, int dispatchSerial, double decodeDuration);
    bool allowsMicPreview(const QString& micPreview);
    void handOverPreviewAtCut();
    void clearPreviews();
    QList<TranscriptSegment> m_sysProvisional;
    QList<TranscriptSegment> m_sysHeldProvisional;
    bool m_provisionalInFlight = false;
    int m_previewSerial = 0; // raised at every start, pause and stop: a decode of an earlier capture is dropped
    bool m_sawSpeechSinceLastPreview = false;
    double m_lastPreviewDecodeDuration = 0;
    double m_lastSysPreviewDecodeDuration = 0;
    std::optional<double> m_lastPreviewDecodeRealSeconds;
    std::optional<double> m_lastSysPreviewDecodeRealSeconds;
    std::optional<PreviewSkipStreak> m_skipStreak;
    std::optional<PreviewSkipStreak> m_sysSkipStreak;
    bool m_previewEnergyHeld = false;
    bool m_previewEchoGateHiding = false;
    // The system lane and call-mute following fill these once they record.
    float m_systemPeakObserved = 0;
    bool m_systemTapEverPresent = false;
    std::optional<double> m_captureActiveSince;
    bool m_callMuted = false;
    CallMuteFollow::State m_callMuteState = CallMuteFollow::State::unknown;
    QList<CallMuteFollow::StateChange> m_callMuteTimeline;
    bool m_callMuteProbeInFlight = false;
    bool m_callMuteUnavailableLogged = false;
    int m_callMuteConsecutiveTimeouts = 0;
    std::optional<double> m_callMuteLastProbeFinishedAt;
    std::optional<QString> m_callMuteLastProbeToken;
    void runCallMuteProbe();
    void runForensicsProbes();
    void forensicsIngest(const QStringList& procLines, const QString& session);
    QStringList m_forensicsProcSnapshot;
    bool m_forensicsProbeInFlight = false;
    void callMuteIngest(const CallMuteFollow::ProbeResult& probe);
    void noteMuteFollowUnavailable(const QString& source, const QString& reason);
    int m_callMuteDropped = 0;
    int m_callMuteProbeCount = 0;
    int m_callMuteTimeoutTotal = 0;
    bool m_callMuteEverMuted = false;
    bool m_callMuteEverLearned = false;
    int m_previewEchoGateHidden = 0;
    std::optional<AudioDeviceIdentity> m_liveInputDevice;
    std::optional<AudioDeviceIdentity> m_inputDeviceAtStart;
    std::optional<AudioDeviceIdentity> m_inputDeviceAtStop;
    std::optional<MeetingOutputRoute> m_outputRouteAtStart;
    std::optional<MeetingOutputRoute> m_outputRouteAtStop;
    std::optional<AudioDeviceIdentity> m_defaultInputIdentity;
    std::optional<uint32_t> m_userInputDeviceOverride;
    std::optional<MeetingInputDevicePolicy::Choice> m_activeInputChoice;
    QSet<QString> m_loggedIgnoredRecorders;
    bool m_jackMicRisk = false;
    bool m_inputDeviceProbeInFlight = false;
    bool m_inputDeviceProbeAgain = false; // a menu pick came while a resolution of the old pick was running
    std::optional<double> m_lastCheckpointWriteAt;
    // Each lane's spill: how many of the samples in its buffer are on disk already, and how many of the spill's
    // samples the transcript covers.
    qsizetype m_micSpilledInBuffer = 0;
    qsizetype m_sysSpilledInBuffer = 0;
    qint64 m_micCovered = 0;
    qint64 m_sysCovered = 0;
    // Each lane's capture clock: when its capture began (seconds since the start) and the samples drained since.
    double m_micLaneOrigin = 0;
    qint64 m_micLaneSamples = 0;
    double m_sysLaneOrigin = 0;
    qint64 m_sysLaneSamples = 0;
    bool m_capturing = false;
    // The system lane and the echo between the lanes.
    std::atomic<bool> m_systemRunning = false;
    // The inputs between the clicks and the queue: whether they are open, whether the microphone runs, and what a
    // Resume's click did before the queue got to it.
    struct ReopenedInputs {
        std::optional<QString> error;
        std::optional<MeetingInputResolver::Resolution> resolution;
        std::optional<uint32_t> chosen;
        std::optional<AudioDeviceIdentity> liveDevice;
        bool systemStarted = false;
        std::optional<QString> systemError;
        double origin = 0;
        double at = 0;
    };
    void applyReopenedInputs(const ReopenedInputs& reopened);
    std::mutex m_inputsMutex;
    bool m_inputsOpen = false;
    bool m_micRunning = false;
    std::optional<ReopenedInputs> m_reopened;
    std::vector<float> m_sysTailCarry;
    bool m_sysCarryIsQuiet = false;
    QString m_sysLastFinalText;
    std::optional<SpeakerOverlapVote::Span> m_sysLastFinalSpan; // of the line m_sysLastFinalText is
    IncrementalEchoSuppression m_echo;
    int m_aecDrains = 0;
    int m_aecCleaned = 0;
    std::optional<int> m_aecLastLag;
    std::optional<MeetingAecEngine::AecOutcome> m_lastAec;

    // Set at the Stop click: the steady-clock time (ns) after which no drain waits for a decode any more.
    std::atomic<bool> m_stopping {false};
    std::atomic<qint64> m_stopDeadlineNs {0};
    // The decodes a stop stopped waiting for, each waited for in turn off the recorder's queue; by session, the
    // stand-ins still waiting (on m_queue).
    SerialQueue m_lateQueue;
    QHash<QString, QList<MeetingStandIn>> m_pendingStandIns;
    // This capture's stand-in lines: kept out of the echo comparison (two marks look alike), added after it.
    QList<TranscriptSegment> m_standInSegments;
    int m_standInSerial = 0;

    // The loop: a generation that a stop or pause raises, and the threads that ran it.
    std::atomic<int> m_generation {0};
    std::atomic<int> m_loopGeneration {0};
    std::vector<std::thread> m_loops;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};

} // namespace tollvane
