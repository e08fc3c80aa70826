#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/attribution/TranscriptText.h"
#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/lane/SpeechGate.h"
#include "meetings/recorder/ChunkBoundaryPlan.h"
#include "meetings/recorder/ChunkOverlapStitch.h"
#include "meetings/recorder/EllipsisArtifactStrip.h"
#include "meetings/recorder/MeetingForensics.h"
#include "meetings/recorder/MeetingFragmentGuard.h"
#include "meetings/recorder/MeetingKlavonTranscribe.h"
#include "meetings/recorder/MeetingPartialLine.h"
#include "meetings/recorder/MeetingSessionMarker.h"
#include "meetings/recorder/PreviewStandIn.h"
#include "meetings/recorder/ProvisionalMerge.h"

#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "speech/Transcriber.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tollvane {

namespace {

constexpr int kSampleRate = 16000;
constexpr qsizetype kTickSamples = 1600;
constexpr qsizetype kCarrySamples = 16000;
constexpr size_t kRecentPeaks = 20;
constexpr size_t kSpeechFrames = 284;

std::atomic<MeetingRecorder*> g_shared {nullptr};

} // namespace

MeetingRecorder* MeetingRecorder::shared()
{
    return g_shared.load();
}

void MeetingRecorder::setShared(MeetingRecorder* recorder)
{
    g_shared.store(recorder);
}

MeetingRecorder::MeetingRecorder(Transcriber* transcriber, MicLane mic, Options options, QObject* parent)
    : QObject(parent)
    , m_transcriber(transcriber)
    , m_mic(std::move(mic))
    , m_options(std::move(options))
    , m_partials(m_options.partials.value_or(PartialStore {PartialStore::defaultDir()}))
    , m_checkpoints(m_options.checkpoints.value_or(MeetingCheckpointStore {MeetingCheckpointStore::defaultURL()}))
    , m_spill(m_options.spill.value_or(MeetingAudioSpill::besideCheckpoint(m_checkpoints.url)))
    , m_queue(QStringLiteral("com.marrowbeck.meetingrecorder"))
    , m_fileQueue(QStringLiteral("com.marrowbeck.meetingrecorder.files"))
    , m_previewQueue(QStringLiteral("com.marrowbeck.meetingrecorder.preview"))
    , m_probeQueue(QStringLiteral("com.marrowbeck.meetingrecorder.inputprobe"))
    , m_muteProbeQueue(QStringLiteral("com.marrowbeck.meetingrecorder.muteprobe"))
    , m_forensicsQueue(QStringLiteral("com.marrowbeck.meetingrecorder.forensics"))
    , m_lateQueue(QStringLiteral("com.marrowbeck.meetingrecorder.late"))
{
    if (m_options.markerURL.isEmpty())
        m_options.markerURL = MeetingSessionMarker::defaultURL();
    if (m_options.clock) {
        m_clock = *m_options.clock;
    } else {
        m_clock.now
            = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
        m_clock.sleep = [this](double seconds) {
            std::unique_lock lock(m_wakeMutex);
            const int generation = m_generation.load();
            m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_generation != generation; });
        };
        m_clock.wake = [this] {
            std::lock_guard lock(m_wakeMutex);
            m_wake.notify_all();
        };
        m_clock.wallNow = [] { return QDateTime::currentDateTime(); };
    }
    if (!m_clock.wallNow)
        m_clock.wallNow = [] { return QDateTime::currentDateTime(); };
    const auto laneLog = [this](const QString& line) { log(line); };
    m_speechPreview = m_options.speechPreview
        ? m_options.speechPreview(laneLog)
        : std::make_unique<MeetingSpeechPreviewLane>(MeetingSpeechPreviewLane::pocketsphinxFactory(laneLog),
            &MeetingSpeechPreviewLane::pocketsphinxLocales, laneLog);
    // The recognizer's meeting decodes filter hallucinations with the same checks as the in-house path.
    if (m_transcriber)
        m_transcriber->setMeetingChecks(std::make_shared<RecorderSegmentChecks>());
}

MeetingRecorder::~MeetingRecorder()
{
    cancelLoop();
    for (std::thread& loop : m_loops)
        loop.join();
    // A preview decode still running hands its result to the recorder's queue: both drain before the fields go.
    m_previewQueue.drain();
    m_probeQueue.drain();
    m_muteProbeQueue.drain();
    m_forensicsQueue.drain();
    // A decode a stop stopped waiting for still reads the recorder's decoder, and hands its words to the queue.
    m_lateQueue.drain();
    m_queue.drain();
    m_speechPreview.reset();
    m_fileQueue.drain();
}

void MeetingRecorder::setSourceSlug(const QString& slug)
{
    m_queue.sync([&] { m_sourceSlug = slug; });
}

void MeetingRecorder::setCallSource(const std::optional<CallSource>& source)
{
    m_queue.sync([&] { m_callSource = source; });
}

void MeetingRecorder::setEngine(TranscriptionEngine engine, KlavonInProcessEngine* klavon)
{
    m_queue.sync([&] {
        m_meetingEngine = engine;
        m_klavonEngine = klavon;
    });
}

void MeetingRecorder::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        MarrowbeckLog::write(line);
}

vaultcrypto::VaultLockState MeetingRecorder::lockState() const
{
    return m_options.lockState ? m_options.lockState() : vaultcrypto::VaultCryptoSession::current();
}

QString MeetingRecorder::iso(const QDateTime& time) const
{
    return time.toUTC().toString(Qt::ISODate);
}

double MeetingRecorder::sinceStart() const
{
    return m_startedAt ? m_clock.now() - *m_startedAt : 0;
}

std::optional<QString> MeetingRecorder::start(const QString& model, MeetingCaptureMode mode)
{
    int startGeneration = 0;
    std::optional<QString> micError;
    TranscriptionEngine engine = TranscriptionEngine::whisper;
    m_queue.sync([&] {
        m_stopping = false;
        m_standInSerial = 0;
        m_micSound = m_sysSound = {};
        m_standInSegments.clear();
        m_lateLanes.clear();
        m_segments.clear();
        m_farVoices.clear();
        m_meetingModel = model;
        m_captureMode = mode;
        m_micTailCarry.clear();
        m_micLastFinalText.clear();
        m_chunkEpoch = 0;
        m_transcribeMs = 0;
        m_energyTimeline = {};
        m_micHealth = {};
        m_fragmentGuardDropped = 0;
        m_fragmentGuardTotalMic = 0;
        m_energyGateDropped = 0;
        m_energyGateTotalMic = 0;
        m_energyVerdicts.clear();
        m_chunkBoundaries.clear();
        m_echoPairDigests.clear();
        m_forensicsProcSnapshot.clear();
        m_forensicsProbeInFlight = false;
        m_inputDeviceChanges.clear();
        m_lastEchoSummary.reset();
        m_forensicsTick = 0;
        clearPreviews();
        m_previewEnergyHeld = false;
        m_previewEchoGateHiding = false;
        m_sawSpeechSinceLastPreview = false;
        m_lastPreviewDecodeDuration = m_lastSysPreviewDecodeDuration = 0;
        m_lastPreviewDecodeRealSeconds.reset();
        m_lastSysPreviewDecodeRealSeconds.reset();
        m_skipStreak.reset();
        m_sysSkipStreak.reset();
        m_systemPeakObserved = 0;
        m_systemTapEverPresent = false;
        m_callMuted = false;
        m_callMuteState = CallMuteFollow::State::unknown;
        m_callMuteTimeline.clear();
        m_callMuteProbeInFlight = false;
        m_callMuteUnavailableLogged = false;
        m_callMuteConsecutiveTimeouts = 0;
        m_callMuteLastProbeFinishedAt.reset();
        m_callMuteLastProbeToken.reset();
        m_callMuteDropped = 0;
        m_callMuteProbeCount = 0;
        m_callMuteTimeoutTotal = 0;
        m_callMuteEverMuted = false;
        m_callMuteEverLearned = false;
        m_previewEchoGateHidden = 0;
        m_liveInputDevice.reset();
        m_inputDeviceAtStart.reset();
        m_inputDeviceAtStop.reset();
        m_outputRouteAtStart.reset();
        m_outputRouteAtStop.reset();
        m_defaultInputIdentity.reset();
        m_userInputDeviceOverride.reset();
        m_activeInputChoice.reset();
        m_loggedIgnoredRecorders.clear();
        m_jackMicRisk = false;
        m_inputDeviceProbeInFlight = m_inputDeviceProbeAgain = false;
        m_lastCheckpointWriteAt.reset();
        m_echo = {};
        m_aecDrains = m_aecCleaned = 0;
        m_aecLastLag.reset();
        m_lastAec.reset();
        m_sysTailCarry.clear();
        m_sysLastFinalText.clear();
        m_sysLastFinalSpan.reset();
        MeetingAecEngine::shared().reset();
        {
            std::lock_guard lock(m_inputsMutex);
            m_reopened.reset();
        }
        // Samples that came after the last meeting's stop are not this one's.
        for (SampleBuffer* buffer : {m_mic.buffer, m_options.system.buffer}) {
            if (buffer) {
                buffer->drainNew();
                buffer->reopen();
            }
        }
        m_startedAt = m_clock.now();
        m_captureActiveSince = m_startedAt;
        const QDateTime wall = m_clock.wallNow();
        m_startedAtISO = iso(wall);
        m_sessionID = wall.toString(QStringLiteral("HHmmss")) + QLatin1Char('-')
            + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
        const vaultcrypto::VaultLockState state = lockState();
        if (state.kind() != vaultcrypto::VaultLockState::Case::locked)
            m_partials.writeHeader(m_sessionID, m_startedAtISO, m_sourceSlug, QStringLiteral("meeting"), state);
        MeetingSessionMarker::write(m_sessionID, m_startedAtISO, m_options.markerURL);
        // From the first sample on, a kill leaves the audio and a checkpoint that says none of it is decoded.
        m_micSpilledInBuffer = m_sysSpilledInBuffer = 0;
        m_micCovered = m_sysCovered = 0;
        m_spill.begin(m_sessionID);
        writeCheckpoint();
        startGeneration = m_generation.load();
        logInputState(QStringLiteral("meeting-start pre-mic"));
        micError = acquireSources();
        m_micLaneOrigin = sinceStart();
        m_micLaneSamples = 0;
        if (!micError) {
            m_inputDeviceAtStart = logInputState(QStringLiteral("meeting-start post-mic"));
            m_outputRouteAtStart = currentOutputRoute();
            m_defaultInputIdentity = m_inputDeviceAtStart;
            if (!m_liveInputDevice || m_liveInputDevice->id == 0)
                m_liveInputDevice = m_inputDeviceAtStart;
            if (mode != MeetingCaptureMode::inPerson)
                startSystemLane(QString());
            logInputState(QStringLiteral("meeting-start post-tap"));
        }
        engine = m_meetingEngine;
    });
    if (micError)
        return micError;

    // The voice-activity model loads beside the capture; until it is ready the chunks take the energy gate.
    if (m_transcriber && !m_options.decode)
        std::thread([] { MeetingSpeechGate::shared().preload(); }).detach();
    // The model loads off the queue, so that a stop can arrive meanwhile.
    if (engine == TranscriptionEngine::klavon) {
        log(QStringLiteral("meeting: engine=klavon; the whisper model %1 loads only on a fallback").arg(model));
    } else if (m_options.loadModel || m_transcriber) {
        const std::optional<QString> resident = loadModel(model);
        if (resident != model) {
            log(QStringLiteral("meeting: whisper model %1 reason=fallback")
                    .arg(resident.value_or(QStringLiteral("none"))));
            if (resident)
                m_queue.sync([&] { m_meetingModel = resident; });
        }
    }

    bool aborted = false;
    m_queue.sync([&] {
        if (m_generation.load() != startGeneration) {
            aborted = true;
            if (m_mic.stop)
                m_mic.stop();
            {
                std::lock_guard lock(m_inputsMutex);
                m_micRunning = false;
            }
            stopSystemLane();
            m_partials.remove(m_sessionID);
            MeetingSessionMarker::clear(m_sessionID, m_options.markerURL);
            // Only this session's checkpoint: one that another meeting left for recovery stays.
            m_fileQueue.drain();
            m_checkpoints.clear(m_sessionID);
            m_spill.remove(m_sessionID);
            log(QStringLiteral("meeting: start aborted, stop arrived while the model was loading"));
            return;
        }
        if (m_transcriber)
            m_transcriber->setMeetingActive(true);
        m_capturing = true;
        if (m_speechPreview)
            m_speechPreview->open(m_systemRunning);
        startLoop();
        log(QStringLiteral("meeting-forensics: capture-start mode=%1 source=%2 liveCall=%3")
                .arg(m_captureMode == MeetingCaptureMode::inPerson ? QStringLiteral("in-person")
                                                                   : QStringLiteral("call"),
                    m_sourceSlug,
                    m_sourceSlug == QLatin1String("marrowbeck") ? QStringLiteral("0") : QStringLiteral("1")));
    });
    if (aborted)
        return QString::fromLatin1(startAborted);
    return std::nullopt;
}

void MeetingRecorder::applyReopenedInputs(const ReopenedInputs& reopened)
{
    // What the click did off the queue, taken into the queue's state: the resolution, the lanes' clocks from the
    // click on.
    if (reopened.resolution) {
        noteIgnoredRecorders(reopened.resolution->ignoredRecorders);
        m_activeInputChoice = reopened.resolution->choice;
    }
    if (reopened.chosen) {
        const InputDevices& devices = m_options.inputDevices;
        const QString name = devices.deviceName
            ? devices.deviceName(*reopened.chosen).value_or(QStringLiteral("unknown"))
            : QStringLiteral("unknown");
        m_liveInputDevice = AudioDeviceIdentity {*reopened.chosen, name};
    } else if (reopened.liveDevice) {
        m_liveInputDevice = reopened.liveDevice;
    }
    refreshJackMicRisk();
    if (m_captureMode == MeetingCaptureMode::inPerson)
        log(QStringLiteral("meeting: in-person mode, mic only"));
    m_micLaneOrigin = reopened.origin;
    m_micLaneSamples = 0;
    m_sysLaneOrigin = reopened.origin;
    m_sysLaneSamples = 0;
    if (reopened.systemStarted) {
        m_systemTapEverPresent = true;
        log(QStringLiteral("meeting: system-audio capture ON (mic + system) (resumed)"));
    } else if (reopened.systemError) {
        log(QStringLiteral("meeting: system audio unavailable — mic only (resumed) (") + *reopened.systemError
            + QLatin1Char(')'));
    }
    m_captureActiveSince = reopened.at;
}

std::optional<AudioDeviceIdentity> MeetingRecorder::logInputState(const QString& reason)
{
    if (!m_options.inputDevices.inputState)
        return std::nullopt;
    const PulseAudioDevices::InputState state = m_options.inputDevices.inputState(reason);
    log(state.line);
    return AudioDeviceIdentity {state.deviceID, state.name};
}

std::optional<MeetingOutputRoute> MeetingRecorder::currentOutputRoute() const
{
    if (!m_options.inputDevices.outputRoute)
        return std::nullopt;
    const PulseAudioDevices::OutputRoute route = m_options.inputDevices.outputRoute();
    return MeetingOutputRoute::classify(route.name, route.isBuiltIn);
}

std::optional<QString> MeetingRecorder::acquireSources()
{
    const InputDevices& devices = m_options.inputDevices;
    std::optional<uint32_t> chosen;
    if (devices.resolve) {
        const MeetingInputResolver::Resolution resolution
            = devices.resolve(m_captureMode != MeetingCaptureMode::inPerson, m_userInputDeviceOverride, m_callSource);
        noteIgnoredRecorders(resolution.ignoredRecorders);
        m_activeInputChoice = resolution.choice;
        if (resolution.choice.deviceID != 0)
            chosen = resolution.choice.deviceID;
    }
    const bool live = m_sourceSlug != QLatin1String("marrowbeck");
    std::optional<QString> error;
    if (m_mic.startOn)
        error = m_mic.startOn(live, chosen);
    else if (m_mic.start)
        error = m_mic.start(live);
    if (error)
        return error;
    {
        std::lock_guard lock(m_inputsMutex);
        m_micRunning = true;
        m_inputsOpen = true;
    }
    if (chosen) {
        const QString name = devices.deviceName ? devices.deviceName(*chosen).value_or(QStringLiteral("unknown"))
                                                : QStringLiteral("unknown");
        m_liveInputDevice = AudioDeviceIdentity {*chosen, name};
    } else if (m_mic.liveDevice) {
        m_liveInputDevice = m_mic.liveDevice();
    }
    refreshJackMicRisk();
    if (m_captureMode == MeetingCaptureMode::inPerson)
        log(QStringLiteral("meeting: in-person mode, mic only"));
    return std::nullopt;
}

void MeetingRecorder::noteIgnoredRecorders(const QStringList& bundleIDs)
{
    for (const QString& id : bundleIDs) {
        if (!m_loggedIgnoredRecorders.contains(id)) {
            m_loggedIgnoredRecorders.insert(id);
            log(QStringLiteral("meeting(mic): ignored recorder ") + id);
        }
    }
}

void MeetingRecorder::refreshJackMicRisk()
{
    const InputDevices& devices = m_options.inputDevices;
    m_jackMicRisk = m_liveInputDevice && m_liveInputDevice->id != 0 && devices.jackMicRisk
        && devices.jackMicRisk(m_liveInputDevice->id);
}

void MeetingRecorder::runInputDeviceProbe()
{
    if (m_inputDeviceProbeInFlight || !m_capturing || !m_options.inputDevices.resolve)
        return;
    m_inputDeviceProbeInFlight = true;
    const bool followCallApp = m_captureMode != MeetingCaptureMode::inPerson;
    const std::optional<CallSource> source = m_callSource;
    const std::optional<uint32_t> userOverride = m_userInputDeviceOverride;
    const int generation = m_generation.load();
    auto resolve = m_options.inputDevices.resolve;
    m_probeQueue.async([this, resolve, followCallApp, source, userOverride, generation] {
        const MeetingInputResolver::Resolution resolution = resolve(followCallApp, userOverride, source);
        m_queue.async([this, resolution, generation] { inputDeviceChoiceIngest(resolution, generation); });
    });
}

void MeetingRecorder::inputDeviceChoiceIngest(const MeetingInputResolver::Resolution& resolution, int generation)
{
    m_inputDeviceProbeInFlight = false;
    if (!m_capturing || generation != m_generation.load())
        return; // the capture it was asked for has ended or paused
    if (m_inputDeviceProbeAgain) {
        m_inputDeviceProbeAgain = false; // asked with the pick before the last: ask again with the new one
        runInputDeviceProbe();
        return;
    }
    noteIgnoredRecorders(resolution.ignoredRecorders);
    const std::optional<MeetingInputDevicePolicy::Choice> previous = m_activeInputChoice;
    m_activeInputChoice = resolution.choice;
    const uint32_t device = resolution.choice.deviceID;
    noteDefaultInput(resolution.choice);
    // On the default input the source follows the default by itself (a device that went away and came back
    // included); the recorder only unpins it from a device the user had picked.
    const bool toDefault = resolution.choice.reason.kind == MeetingInputDevicePolicy::ReasonKind::defaultInput;
    const bool unpin
        = toDefault && previous && previous->reason.kind == MeetingInputDevicePolicy::ReasonKind::userOverride;
    if (device == 0 || (toDefault && !unpin) || (m_liveInputDevice && m_liveInputDevice->id == device)
        || !m_mic.switchInput) {
        refreshJackMicRisk();
        return;
    }
    const InputDevices& devices = m_options.inputDevices;
    const QString name = devices.deviceName ? devices.deviceName(device).value_or(QStringLiteral("unknown"))
                                            : QStringLiteral("unknown");
    if (const std::optional<QString> error
        = m_mic.switchInput(unpin ? std::nullopt : std::optional<uint32_t>(device))) {
        log(QStringLiteral("meeting: input device switch to %1 failed (%2), staying on %3")
                .arg(name, *error, m_liveInputDevice ? m_liveInputDevice->name : QStringLiteral("the default input")));
        return;
    }
    m_liveInputDevice = AudioDeviceIdentity {device, name};
    refreshJackMicRisk();
    // Another device has another delay between the speaker and the microphone.
    if (m_options.forgetEchoLag)
        m_options.forgetEchoLag();
    else
        MeetingAecEngine::shared().forgetLag();
    log(QStringLiteral("meeting: input device -> %1 reason=%2")
            .arg(name, MeetingInputDevicePolicy::label(resolution.choice)));
}

std::optional<QString> MeetingRecorder::loadModel(const QString& model)
{
    if (m_options.loadModel)
        return m_options.loadModel(model);
    if (!m_transcriber)
        return std::nullopt;
    m_transcriber->ensureLoaded(model);
    return m_transcriber->residentModel();
}

std::optional<QString> MeetingRecorder::residentModel() const
{
    if (m_options.residentModel)
        return m_options.residentModel();
    return m_transcriber ? m_transcriber->residentModel() : std::nullopt;
}

void MeetingRecorder::startLoop()
{
    const int generation = ++m_loopGeneration;
    m_loops.emplace_back([this, generation] {
        LoopState state;
        m_clock.sleep(0.1);
        while (m_loopGeneration.load() == generation) {
            m_queue.sync([&] {
                if (m_loopGeneration.load() == generation)
                    tick(state);
            });
            if (m_loopGeneration.load() != generation)
                break;
            m_clock.sleep(0.1);
        }
    });
}

void MeetingRecorder::cancelLoop()
{
    ++m_loopGeneration;
    ++m_generation;
    if (m_clock.wake)
        m_clock.wake();
}

void MeetingRecorder::tick(LoopState& state)
{
    const float micPeak = m_mic.buffer ? m_mic.buffer->tailPeak(kTickSamples) : 0.0f;
    const float systemPeak
        = m_systemRunning && m_options.system.buffer ? m_options.system.buffer->tailPeak(kTickSamples) : 0.0f;
    m_systemPeakObserved = std::max(m_systemPeakObserved, systemPeak);
    m_energyTimeline.record(sinceStart(), micPeak, systemPeak);
    ++m_forensicsTick; // the forensics and call-mute probes join here on every fifth tick
    if (m_forensicsTick % 5 == 0) {
        runCallMuteProbe();
        runForensicsProbes();
    }
    ++state.ticks;
    if (state.ticks % 10 == 0) {
        spillBuffered();
        runInputDeviceProbe();
        // The lines numbered late are what a kill leaves, too.
        if (numberKeptOnceReady(false))
            writeCheckpoint();
    }
    const double raised = state.buffered + 0.1;

    const std::vector<float> preceding(state.recentPeaks.begin(), state.recentPeaks.end());
    const bool speech = PauseFrameClassifier::classify(micPeak, preceding).isSpeech;
    state.speechFrames.push_back(speech);
    m_sawSpeechSinceLastPreview = m_sawSpeechSinceLastPreview || speech;
    state.recentPeaks.push_back(micPeak);
    while (state.recentPeaks.size() > kRecentPeaks)
        state.recentPeaks.pop_front();
    while (state.speechFrames.size() > kSpeechFrames)
        state.speechFrames.pop_front();
    // The other side's pauses, by the same rule: a cut before the fifteenth second waits for both lanes.
    if (m_systemRunning && m_options.system.buffer) {
        const std::vector<float> systemPreceding(state.recentSystemPeaks.begin(), state.recentSystemPeaks.end());
        const bool systemSpeech = PauseFrameClassifier::classify(systemPeak, systemPreceding).isSpeech;
        state.systemSpeechFrames.push_back(systemSpeech);
        state.systemSpokeSinceCut = state.systemSpokeSinceCut || systemSpeech;
        state.recentSystemPeaks.push_back(systemPeak);
        while (state.recentSystemPeaks.size() > kRecentPeaks)
            state.recentSystemPeaks.pop_front();
        while (state.systemSpeechFrames.size() > size_t(ChunkBoundaryPlan::systemQuietFrames))
            state.systemSpeechFrames.pop_front();
    } else {
        state.recentSystemPeaks.clear();
        state.systemSpeechFrames.clear();
    }

    bool frames[kSpeechFrames];
    std::copy(state.speechFrames.begin(), state.speechFrames.end(), frames);
    bool systemFrames[ChunkBoundaryPlan::systemQuietFrames];
    std::copy(state.systemSpeechFrames.begin(), state.systemSpeechFrames.end(), systemFrames);
    state.micPeakSumSinceCut += micPeak;
    state.systemPeakSumSinceCut += systemPeak;
    ++state.ticksSinceCut;
    const ChunkBoundaryPlan::Lanes lanes {std::span<const bool>(systemFrames, state.systemSpeechFrames.size()),
        state.systemSpokeSinceCut, float(state.micPeakSumSinceCut / state.ticksSinceCut),
        float(state.systemPeakSumSinceCut / state.ticksSinceCut)};
    const std::optional<ChunkBoundaryPlan::Reason> cut
        = ChunkBoundaryPlan::decide(raised, std::span<const bool>(frames, state.speechFrames.size()), lanes);
    if (!cut) {
        state.buffered = raised;
        considerPreviewDecodes(state);
        if (m_speechPreview)
            feedSpeechPreview();
        return;
    }
    log(QStringLiteral("meeting: chunk boundary cut (%1) after %2s pause=%3s")
            .arg(QLatin1String(ChunkBoundaryPlan::name(*cut)), QString::number(raised, 'f', 1),
                QString::number(0.3, 'f', 2)));
    m_chunkBoundaries = MeetingChunkBoundaryLog::appended(
        m_chunkBoundaries, sinceStart(), QLatin1String(ChunkBoundaryPlan::name(*cut)));
    m_micCutAtPause = *cut == ChunkBoundaryPlan::Reason::speechPause;
    m_systemCutAtPause = m_micCutAtPause && state.systemSpeechFrames.size() >= size_t(ChunkBoundaryPlan::quietFrames)
        && std::none_of(state.systemSpeechFrames.end() - ChunkBoundaryPlan::quietFrames, state.systemSpeechFrames.end(),
            [](bool s) { return s; });
    performDrain(true);
    m_micCutAtPause = m_systemCutAtPause = false;
    state.speechFrames.clear();
    state.systemSpokeSinceCut = false;
    state.micPeakSumSinceCut = state.systemPeakSumSinceCut = 0;
    state.ticksSinceCut = 0;
    state.buffered = 0;
    state.lastMicPreviewAt.reset();
    state.lastSysPreviewAt.reset();
}

QList<DecodedSegment> MeetingRecorder::decode(
    const std::vector<float>& window, bool chunkWasHardCut, const QString& label, MeetingAudioPath path)
{
    if (m_options.decode)
        return m_options.decode(window, path, chunkWasHardCut, label);
    if (!m_transcriber)
        return {};
    return decodeRoute().segments(window, path, chunkWasHardCut, label);
}

MeetingDecodeRoute MeetingRecorder::decodeRoute() const
{
    MeetingDecodeRoute route;
    route.transcriber = m_transcriber;
    route.meetingModel = m_meetingModel;
    route.meetingEngine = m_meetingEngine;
    route.klavonEngine = m_klavonEngine;
    route.checks = &m_checks;
    route.log = [this](const QString& line) { log(line); };
    return route;
}

void MeetingRecorder::feedSpeechPreview()
{
    const auto from = [](SampleBuffer* buffer) {
        return [buffer](qsizetype at) { return buffer->peekTail(std::max<qsizetype>(0, buffer->count() - at)); };
    };
    MeetingSpeechPreviewLane::Feed feed;
    // While the call is muted the microphone is not fed: the first feed after it takes the whole backlog.
    if (m_mic.buffer && !m_callMuted)
        feed.mic = from(m_mic.buffer);
    if (m_systemRunning && m_options.system.buffer)
        feed.system = from(m_options.system.buffer);
    const MeetingSpeechPreviewLane::Update update = m_speechPreview->tick(feed, m_chunkEpoch);
    if (update.mic)
        applySpeechPreviewText(*update.mic, AudioSource::mic);
    if (update.system)
        applySpeechPreviewText(*update.system, AudioSource::system);
}

void MeetingRecorder::applySpeechPreviewText(const QString& text, AudioSource lane)
{
    // A preview of only marks, or one while the call is muted, leaves the preview as it was.
    const QString shown = ProvisionalMerge::stripTrailingEllipsis(text).trimmed();
    if (!ProvisionalMerge::isDisplayablePreview(shown))
        return;
    const double now = sinceStart();
    const QList<TranscriptSegment> preview = {TranscriptSegment {lane, now, now, shown + QStringLiteral(" \u2026")}};
    if (lane == AudioSource::system)
        m_sysProvisional = preview;
    else if (!m_callMuted && allowsMicPreview(shown))
        m_provisional = preview;
}

void MeetingRecorder::performDrain(bool chunkWasHardCut)
{
    ++m_chunkEpoch;
    handOverPreviewAtCut();
    showDuringDrain();
    const auto drained = qScopeGuard([this] {
        std::lock_guard lock(m_drainDisplayMutex);
        m_draining = false;
    });
    const qsizetype micCount = m_mic.buffer ? m_mic.buffer->count() : 0;
    SampleBuffer* systemBuffer = m_systemRunning ? m_options.system.buffer : nullptr;
    const qsizetype sysCount = systemBuffer ? systemBuffer->count() : 0;
    const double chunkEnd = sinceStart();
    const std::vector<float> rawMic = m_mic.buffer ? m_mic.buffer->drainBeforeClose() : std::vector<float>();
    const std::vector<float> sys = systemBuffer ? systemBuffer->drainBeforeClose() : std::vector<float>();
    spillDrained(AudioSource::mic, rawMic);
    spillDrained(AudioSource::system, sys);
    noteSound(m_micSound, rawMic, chunkEnd);
    if (systemBuffer)
        noteSound(m_sysSound, sys, chunkEnd);
    // The last drain of a stop or pause: the audio and the checkpoint are on disk before the decode, so a kill
    // during it loses nothing.
    if (!chunkWasHardCut) {
        writeCheckpoint();
        m_fileQueue.drain();
    }
    const std::vector<float> mic = cancelEcho(rawMic, sys);
    const auto lagText
        = [](std::optional<int> lag, const char* none) { return lag ? QString::number(*lag) : QLatin1String(none); };
    const MeetingAecEngine::AecOutcome aec = m_lastAec.value_or(MeetingAecEngine::AecOutcome {});
    const QString rest = QStringLiteral(" micRMS=%1 sysRMS=%2 aec[ran=%3 aligned=%4 lag=%5] lagTracked=%6 lagRaw=%7 "
                                        "conf=%8 accepted=%9")
                             .arg(QString::number(MeetingForensics::rms(rawMic), 'f', 4),
                                 QString::number(MeetingForensics::rms(sys), 'f', 4), aec.applied ? "1" : "0",
                                 aec.rawLagSamples ? "1" : "0", lagText(aec.lagSamples, "none"),
                                 lagText(aec.lagSamples, "nil"), lagText(aec.rawLagSamples, "nil"),
                                 QString::number(aec.confidence, 'f', 2), aec.lagAccepted ? "yes" : "no");
    log(QStringLiteral("meeting-forensics: drain mic ms=%1").arg(micCount * 1000 / kSampleRate) + rest);
    log(QStringLiteral("meeting-forensics: drain sys ms=%1").arg(sysCount * 1000 / kSampleRate) + rest);
    // The system lane decodes while the microphone's does; what each found is taken in, microphone first.
    std::future<LaneDecode> systemDecode;
    if (systemBuffer)
        systemDecode = startSystemDecode(sys, chunkWasHardCut);
    runMic(mic, placeLaneSamples(AudioSource::mic, rawMic.size(), chunkEnd), chunkEnd, chunkWasHardCut);
    m_micCovered += qint64(rawMic.size());
    showDuringDrain(); // the microphone's words, while the other side's may still decode
    const double sysStart = systemBuffer ? placeLaneSamples(AudioSource::system, sys.size(), chunkEnd) : 0;
    if (systemDecode.valid()) {
        std::promise<LaneDecode> waited;
        waited.set_value(awaitDecode(std::move(systemDecode), AudioSource::system, systemWindow(sys),
            m_sysTailCarry.size(), sysStart - double(m_sysTailCarry.size()) / kSampleRate,
            m_sysCovered - qint64(m_sysTailCarry.size())));
        systemDecode = waited.get_future();
    }
    if (systemBuffer)
        runSystem(sys, sysStart, chunkWasHardCut, std::move(systemDecode));
    m_sysCovered += qint64(sys.size());
    m_sysHeldProvisional.clear();
    checkpointIfDue(m_clock.now());
    if (m_speechPreview)
        m_speechPreview->resetForNewChunk(m_chunkEpoch);
}

double MeetingRecorder::placeLaneSamples(AudioSource lane, size_t count, double chunkEnd)
{
    const bool mic = lane == AudioSource::mic;
    const double start
        = (mic ? m_micLaneOrigin : m_sysLaneOrigin) + double(mic ? m_micLaneSamples : m_sysLaneSamples) / kSampleRate;
    (mic ? m_micLaneSamples : m_sysLaneSamples) += qint64(count);
    // A burst the server delivered late cannot have been said after the chunk ended.
    return std::min(start, chunkEnd - double(count) / kSampleRate);
}

void MeetingRecorder::runMic(
    const std::vector<float>& samples, double samplesStart, double chunkEnd, bool chunkWasHardCut)
{
    bool keptAny = false;
    const auto observeHealth = [&] { m_micHealth.observe(samples, keptAny, chunkEnd); };
    if (samples.empty()) {
        m_micTailCarry.clear();
        return observeHealth();
    }
    std::vector<float> window = m_micTailCarry;
    window.insert(window.end(), samples.begin(), samples.end());
    if (window.size() <= size_t(kTickSamples))
        return observeHealth();

    const size_t previousCarry = m_micTailCarry.size();
    const double windowStart = samplesStart - double(previousCarry) / kSampleRate;
    LaneDecode result = awaitDecode(
        startLaneDecode(window, MeetingAudioPath::microphone, chunkWasHardCut, QStringLiteral("chunk-mic")),
        AudioSource::mic, window, previousCarry, windowStart, m_micCovered - qint64(previousCarry));
    m_transcribeMs += result.ms;

    // A cut at a pause splits no word: carrying the speech before the pause would have it decoded twice, and a
    // second decode that hears a word apart ("and" for "end") slips past the seam's stitch. Only the quiet is kept.
    const size_t carryLimit
        = m_micCutAtPause ? size_t(ChunkBoundaryPlan::quietFrames * kTickSamples) : size_t(kCarrySamples);
    const size_t carry = std::min(window.size(), carryLimit);
    m_micTailCarry.assign(window.end() - qsizetype(carry), window.end());
    const bool carryWasQuiet = std::exchange(m_micCarryIsQuiet, m_micCutAtPause);
    QList<TranscriptSegment> kept;
    if (result.standIn) {
        // A stand-in's mark stays whole and unguarded: its decoded segments take its place when they come.
        kept = MeetingSegmentAnchoring::anchor(result.segments, AudioSource::mic, windowStart);
    } else {
        std::optional<QList<TranscriptSegment>> decoded = keptMicSegments(
            std::move(result.segments), {windowStart, previousCarry, carryWasQuiet, m_micLastFinalText, {}});
        if (!decoded)
            return observeHealth();
        kept = std::move(*decoded);
    }

    m_segments.append(kept);
    const vaultcrypto::VaultLockState state = lockState();
    for (const TranscriptSegment& segment : kept) {
        m_partials.appendLines(m_sessionID, {MeetingPartialLine::encode(segment)}, state);
        log(MeetingForensics::emittedLine(segment.start, QStringLiteral("Me"), QStringLiteral("mic"), segment.text));
    }
    if (result.standIn)
        m_standInSegments.append(kept);
    else
        foldEcho(kept);
    m_heldProvisional.clear();
    if (!kept.isEmpty()) {
        keptAny = true;
        m_micLastFinalText = kept.last().text;
        emit segmentsCommitted(int(m_segments.size()));
    }
    observeHealth();
}

std::optional<QList<TranscriptSegment>> MeetingRecorder::keptMicSegments(
    QList<DecodedSegment> decoded, const Seam& seam)
{
    for (DecodedSegment& segment : decoded)
        segment.text = EllipsisArtifactStrip::strip(segment.text);
    const size_t previousCarry = seam.carrySamples;
    if (seam.carryWasQuiet)
        ChunkOverlapStitch::dropWordsOfQuietCarry(decoded, double(previousCarry) / kSampleRate);
    if (decoded.isEmpty())
        return std::nullopt;

    QList<TranscriptSegment> anchored = MeetingSegmentAnchoring::anchor(decoded, AudioSource::mic, seam.windowStart);
    if (previousCarry > 0) {
        QStringList texts;
        for (const TranscriptSegment& segment : anchored)
            texts.append(segment.text);
        const ChunkOverlapStitch::SeamSplice splice = ChunkOverlapStitch::spliceDetailed(seam.lastFinalText, texts);
        if (const std::optional<QString> line = ChunkOverlapStitch::seamStitchLogLine(QStringLiteral("mic"), splice))
            log(*line);
        QStringList spliced = splice.segmentTexts;
        QStringList nothingDropped = texts;
        nothingDropped[0] = ProvisionalMerge::stripLeadingEllipsis(texts.at(0));
        // A one-word repeat the splice leaves is dropped only when the chunk's speech starts inside the carry.
        if (spliced == nothingDropped && double(decoded.first().start) < double(previousCarry) / kSampleRate)
            spliced = ChunkOverlapStitch::dropRepeatedCarriedWord(seam.lastFinalText, spliced);
        if (!seam.carryWasQuiet && spliced == nothingDropped && !splice.fragment)
            spliced = ChunkOverlapStitch::dropMisheardCarryHead(seam.lastFinalText, spliced);
        for (qsizetype i = 0; i < anchored.size(); ++i)
            anchored[i].text = spliced.value(i);
    } else {
        anchored.first().text = ProvisionalMerge::stripLeadingEllipsis(anchored.first().text);
    }
    anchored.last().text = ProvisionalMerge::stripTrailingEllipsis(anchored.last().text);

    QList<TranscriptSegment> candidates;
    for (const TranscriptSegment& segment : anchored) {
        if (!segment.text.isEmpty())
            candidates.append(segment);
    }
    observeEnergy(candidates);
    m_fragmentGuardTotalMic += int(candidates.size());
    QList<TranscriptSegment> kept;
    for (const TranscriptSegment& segment : candidates) {
        // Words the microphone heard while the user was muted in the call are not the user's to the meeting.
        if (CallMuteFollow::isSegmentMuted(segment.start, segment.end, m_callMuteTimeline)) {
            ++m_callMuteDropped;
            log(CallMuteFollow::dropLogLine((segment.end - segment.start) * 1000));
            continue;
        }
        const MeetingEnergyTimeline::Slice slice
            = m_energyTimeline.slice(segment.start - MeetingFragmentGuard::lookAroundSeconds,
                segment.end + MeetingFragmentGuard::lookAroundSeconds);
        const float systemPeak
            = slice.sysPeaks.empty() ? 0.0f : *std::max_element(slice.sysPeaks.begin(), slice.sysPeaks.end());
        if (MeetingFragmentGuard::drops(segment.start, segment.end, systemPeak)) {
            ++m_fragmentGuardDropped;
            log(MeetingFragmentGuard::dropLogLine((segment.end - segment.start) * 1000));
            continue;
        }
        kept.append(segment);
    }
    return kept;
}

void MeetingRecorder::observeEnergy(const QList<TranscriptSegment>& candidates)
{
    int wouldDrop = 0;
    for (const TranscriptSegment& segment : candidates) {
        const MeetingEnergyTimeline::Slice slice = m_energyTimeline.slice(segment.start - 0.1, segment.end + 0.1);
        const float micPeak
            = slice.micPeaks.empty() ? 0.0f : *std::max_element(slice.micPeaks.begin(), slice.micPeaks.end());
        const float sysPeak
            = slice.sysPeaks.empty() ? 0.0f : *std::max_element(slice.sysPeaks.begin(), slice.sysPeaks.end());
        const bool drops = !slice.micPeaks.empty() && !slice.sysPeaks.empty() && sysPeak >= 0.001f && micPeak < 0.059f
            && sysPeak > micPeak;
        wouldDrop += drops ? 1 : 0;
        m_energyVerdicts.append(
            {segment.start, segment.end, drops ? QStringLiteral("wouldDrop") : QStringLiteral("keep"), micPeak, sysPeak,
                1.0f, int(slice.micPeaks.size())});
    }
    m_energyGateTotalMic += int(candidates.size());
    m_energyGateDropped += wouldDrop;
    if (!candidates.isEmpty())
        log(QStringLiteral("meeting: energy observe: would drop %1 of %2 mic segments")
                .arg(wouldDrop)
                .arg(candidates.size()));
}

void MeetingRecorder::checkpointIfDue(double now)
{
    if (m_lastCheckpointWriteAt && now - *m_lastCheckpointWriteAt < 15)
        return;
    if (m_segments.isEmpty())
        return;
    m_lastCheckpointWriteAt = now;
    writeCheckpoint();
}

void MeetingRecorder::writeCheckpoint()
{
    MeetingCheckpoint checkpoint {m_startedAtISO, iso(m_clock.wallNow()),
        MeetingTranscriptLines::render(m_segments, m_captureMode), m_sourceSlug, m_sessionID, std::nullopt};
    checkpoint.micSamplesCovered = m_micCovered;
    checkpoint.systemSamplesCovered = m_sysCovered;
    checkpoint.standIns = m_pendingStandIns.value(m_sessionID);
    const bool far = std::any_of(
        m_segments.begin(), m_segments.end(), [](const TranscriptSegment& s) { return s.source == AudioSource::system; });
    if (!checkpoint.standIns.isEmpty() || far)
        checkpoint.segments = m_segments;
    if (far)
        for (const MeetingFarVoice& voice : std::as_const(m_farVoices))
            if (std::any_of(m_segments.begin(), m_segments.end(), [&](const TranscriptSegment& s) {
                    return s.source == AudioSource::system && s.start == voice.start && s.end == voice.end;
                }))
                checkpoint.farVoices.append(voice);
    const vaultcrypto::VaultLockState state = lockState();
    const MeetingCheckpointStore store = m_checkpoints;
    m_fileQueue.async([store, checkpoint, state] { store.write(checkpoint, state); });
}

void MeetingRecorder::spillBuffered()
{
    const auto spillLane = [this](SampleBuffer* buffer, AudioSource lane, qsizetype& inBuffer) {
        if (!buffer)
            return;
        qsizetype end = 0;
        std::vector<float> fresh = buffer->peekFrom(inBuffer, &end);
        inBuffer = end;
        if (fresh.empty())
            return;
        const AudioSpillStore store = m_spill.lane(lane);
        const vaultcrypto::VaultLockState state = lockState();
        m_fileQueue.async([store, session = m_sessionID, fresh = std::move(fresh), state] {
            store.append(session, QList<float>(fresh.begin(), fresh.end()), state);
        });
    };
    spillLane(m_mic.buffer, AudioSource::mic, m_micSpilledInBuffer);
    spillLane(m_systemRunning ? m_options.system.buffer : nullptr, AudioSource::system, m_sysSpilledInBuffer);
}

void MeetingRecorder::spillDrained(AudioSource lane, const std::vector<float>& drained)
{
    qsizetype& inBuffer = lane == AudioSource::mic ? m_micSpilledInBuffer : m_sysSpilledInBuffer;
    const size_t from = std::min(drained.size(), size_t(inBuffer));
    inBuffer = 0;
    if (from == drained.size())
        return;
    const AudioSpillStore store = m_spill.lane(lane);
    const vaultcrypto::VaultLockState state = lockState();
    m_fileQueue.async(
        [store, session = m_sessionID, rest = QList<float>(drained.begin() + qsizetype(from), drained.end()), state] {
            store.append(session, rest, state);
        });
}

void MeetingRecorder::closeInputs()
{
    std::lock_guard lock(m_inputsMutex);
    m_inputsOpen = false;
    for (SampleBuffer* buffer : {m_mic.buffer, m_options.system.buffer})
        if (buffer)
            buffer->close();
}

void MeetingRecorder::reopenInputs()
{
    std::lock_guard lock(m_inputsMutex);
    if (m_inputsOpen)
        return;
    m_inputsOpen = true;
    ReopenedInputs reopened;
    reopened.origin = sinceStart();
    reopened.at = m_clock.now();
    // The pause's queue work may not have stopped the microphone yet: then it keeps running and is not stopped.
    if (!m_micRunning) {
        const InputDevices& devices = m_options.inputDevices;
        if (devices.resolve) {
            reopened.resolution = devices.resolve(
                m_captureMode != MeetingCaptureMode::inPerson, m_userInputDeviceOverride, m_callSource);
            if (reopened.resolution->choice.deviceID != 0)
                reopened.chosen = reopened.resolution->choice.deviceID;
        }
        const bool live = m_sourceSlug != QLatin1String("marrowbeck");
        if (m_mic.startOn)
            reopened.error = m_mic.startOn(live, reopened.chosen);
        else if (m_mic.start)
            reopened.error = m_mic.start(live);
        if (!reopened.error) {
            m_micRunning = true;
            if (!reopened.chosen && m_mic.liveDevice)
                reopened.liveDevice = m_mic.liveDevice();
        }
    }
    if (!reopened.error && m_captureMode != MeetingCaptureMode::inPerson && !m_systemRunning && m_options.system.start
        && m_options.system.buffer) {
        reopened.systemError = m_options.system.start();
        if (!reopened.systemError) {
            m_systemRunning = true;
            reopened.systemStarted = true;
        }
    }
    if (!reopened.error)
        for (SampleBuffer* buffer : {m_mic.buffer, m_options.system.buffer})
            if (buffer)
                buffer->reopen();
    m_reopened = std::move(reopened);
}

std::future<MeetingRecorder::LaneDecode> MeetingRecorder::startLaneDecode(
    const std::vector<float>& window, MeetingAudioPath path, bool chunkWasHardCut, const QString& label)
{
    const MeetingDecodeRoute route = decodeRoute();
    return std::async(std::launch::async, [this, route, path, label, window, chunkWasHardCut] {
        QElapsedTimer timer;
        timer.start();
        LaneDecode out;
        if (m_options.decode)
            out.segments = m_options.decode(window, path, chunkWasHardCut, label);
        else if (m_transcriber)
            out.segments = route.segments(window, path, chunkWasHardCut, label);
        out.ms = timer.elapsed();
        return out;
    });
}

MeetingRecorder::LaneDecode MeetingRecorder::awaitDecode(std::future<LaneDecode> pending, AudioSource lane,
    const std::vector<float>& window, size_t carrySamples, double windowStart, qint64 spillFrom)
{
    if (!pending.valid())
        return {};
    QElapsedTimer timer;
    timer.start();
    // A decode that runs only when asked (the in-house engine's second lane) runs to its end, as it always did, but
    // beside this wait, the other lane's decode having ended: the queue goes on spilling meanwhile.
    const bool deferred = pending.wait_for(std::chrono::seconds(0)) == std::future_status::deferred;
    if (deferred)
        pending = std::async(std::launch::async, [asked = std::move(pending)]() mutable { return asked.get(); });
    // The audio said while a decode runs reaches its spill as between decodes, once a second: however long a decode
    // takes on a loaded machine, a kill loses no more than the last second.
    QElapsedTimer sinceSpill;
    sinceSpill.start();
    const auto ended = [&](std::chrono::milliseconds slice) {
        if (sinceSpill.elapsed() >= 1000) {
            spillBuffered();
            sinceSpill.restart();
        }
        return pending.wait_for(slice) != std::future_status::timeout;
    };
    // Until a stop comes, the decode takes what it takes; the stop's click may come while it runs.
    while (deferred || !m_stopping.load(std::memory_order_acquire)) {
        if (ended(std::chrono::milliseconds(50)))
            return pending.get();
    }
    const std::chrono::steady_clock::time_point deadline {std::chrono::nanoseconds(m_stopDeadlineNs.load())};
    while (std::chrono::steady_clock::now() < deadline) {
        if (ended(std::min(std::chrono::milliseconds(50),
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))))
            return pending.get();
    }
    if (pending.wait_for(std::chrono::seconds(0)) != std::future_status::timeout)
        return pending.get();
    const bool mic = lane == AudioSource::mic;
    const size_t windowSamples = window.size();
    const MeetingStandIn standIn {++m_standInSerial, !mic, std::max<qint64>(0, spillFrom),
        std::max<qint64>(0, spillFrom) + qint64(windowSamples), qint64(carrySamples), windowStart};
    m_pendingStandIns[m_sessionID].append(standIn);
    // When the decode ends its segments are read as the chunk's would have been now: the seam with the lane's last
    // line before it, the audio for the far voices' numbers.
    m_lateLanes.insert(standIn.number,
        {standIn, window,
            {windowStart, carrySamples, mic ? m_micCarryIsQuiet : m_sysCarryIsQuiet,
                mic ? m_micLastFinalText : m_sysLastFinalText,
                mic ? std::nullopt : m_sysLastFinalSpan}});
    // The decode goes on off the queue; its segments replace the stand-in when it ends.
    auto late = std::make_shared<std::future<LaneDecode>>(std::move(pending));
    m_lateQueue.async([this, late, standIn, session = m_sessionID] {
        QList<DecodedSegment> decoded;
        try {
            decoded = late->get().segments;
        } catch (const std::exception& error) {
            log(QStringLiteral("meeting: stand-in #%1's decode failed (%2)")
                    .arg(standIn.number)
                    .arg(QString::fromUtf8(error.what())));
            return; // its mark stays in the note, and its audio in the spill
        }
        m_queue.async([this, session, standIn, decoded] { finishStandIn(session, standIn, decoded); });
    });
    LaneDecode out;
    out.ms = timer.elapsed();
    out.standIn = true;
    const QList<TranscriptSegment>& held = mic ? m_heldProvisional : m_sysHeldProvisional;
    const QString words = mic
        ? PreviewStandIn::withoutFarWords(previewText(m_heldProvisional, {}), previewText(m_sysHeldProvisional, {}))
        : previewText(m_sysHeldProvisional, {});
    log(QStringLiteral("meeting: %1 chunk of %2s still decoding when the stop's time ran out; its preview of %3 "
                       "words stands in (#%4)")
            .arg(mic ? QLatin1String("mic") : QLatin1String("sys"),
                QString::number(double(windowSamples) / kSampleRate, 'f', 1),
                QString::number(words.isEmpty() ? 0 : words.count(QLatin1Char(' ')) + 1))
            .arg(standIn.number));
    // The stand-in takes the time its preview was heard, not the chunk's start: a line said inside the chunk before
    // it stays before it. Without a preview, the chunk's end.
    const double windowSeconds = double(windowSamples) / kSampleRate;
    const double carrySeconds = double(carrySamples) / kSampleRate;
    double start = windowSeconds;
    if (!held.isEmpty())
        start = held.first().start - windowStart;
    start = std::clamp(start, carrySeconds, windowSeconds);
    out.segments.append(
        {MeetingStandIn::marked(standIn.number, words), float(start), float(windowSeconds), 0, 0});
    return out;
}

QList<TranscriptSegment> MeetingRecorder::placeLate(const LateLane& lane, const QList<DecodedSegment>& decoded)
{
    if (!lane.standIn.system)
        return keptMicSegments(decoded, lane.seam).value_or(QList<TranscriptSegment> {});
    std::optional<SystemKept> far = keptSystemSegments(decoded, lane.seam);
    if (!far || far->kept.isEmpty()) {
        numberKeptSpeakers();
        return {};
    }
    if (far->goesOn)
        m_farSpeakers.linkSeam(
            m_sessionID, *lane.seam.lastFinalSpan, {far->kept.first().start, far->kept.first().end});
    numberSpeakers(far->kept, lane.window, lane.seam.windowStart);
    return far->kept;
}

void MeetingRecorder::finishStandIn(
    const QString& sessionID, const MeetingStandIn& standIn, const QList<DecodedSegment>& decoded)
{
    QList<MeetingStandIn>& pending = m_pendingStandIns[sessionID];
    pending.removeIf([&](const MeetingStandIn& s) { return s.number == standIn.number; });
    const int remaining = int(pending.size());
    if (pending.isEmpty())
        m_pendingStandIns.remove(sessionID);
    MeetingStandInWords out {standIn.number, PreviewStandIn::decodedWords(decoded, standIn.carrySamples)};
    const auto marked = [&](const TranscriptSegment& s) { return MeetingStandIn::holds(s.text, standIn.number); };
    // A capture that began since has no lines of this one: its note takes the words on the mark's line.
    const auto lane = m_lateLanes.constFind(standIn.number);
    if (sessionID == m_sessionID && lane != m_lateLanes.constEnd()) {
        out.before = MeetingTranscriptLines::render(m_segments, m_captureMode);
        m_segments.removeIf(marked);
        m_standInSegments.removeIf(marked);
        const QList<TranscriptSegment> placed = placeLate(*lane, decoded);
        m_lateLanes.erase(lane);
        for (const TranscriptSegment& segment : placed)
            log(MeetingForensics::emittedLine(segment.start,
                segment.source == AudioSource::mic ? QStringLiteral("Me") : QStringLiteral("Them"),
                segment.source == AudioSource::mic ? QStringLiteral("mic") : QStringLiteral("system"), segment.text));
        foldEcho(placed);
        out.after = MeetingTranscriptLines::render(m_segments, m_captureMode);
    }
    log(QStringLiteral("meeting: stand-in #%1 decoded (%2 words), %3 still decoding")
            .arg(standIn.number)
            .arg(out.words.isEmpty() ? 0 : out.words.count(u' ') + 1)
            .arg(remaining));
    // The checkpoint holds the words from now on, wherever it is kept (the note's failed write keeps it too); the
    // segments go with the last stand-in.
    const std::optional<QList<TranscriptSegment>> segments = remaining > 0 && sessionID == m_sessionID
        ? std::optional<QList<TranscriptSegment>>(m_segments)
        : std::nullopt;
    const MeetingCheckpointStore store = m_checkpoints;
    const vaultcrypto::VaultLockState state = lockState();
    m_fileQueue.async([store, state, sessionID, out, segments, remaining] {
        store.rewrite(sessionID, state, [&](MeetingCheckpoint& checkpoint) {
            checkpoint.transcript = out.appliedTo(checkpoint.transcript);
            checkpoint.standIns.removeIf([&](const MeetingStandIn& s) { return s.number == out.number; });
            if (segments)
                checkpoint.segments = *segments;
            else if (remaining == 0)
                checkpoint.segments.clear();
        });
    });
    m_fileQueue.drain();
    emit standInDecoded(sessionID, out, remaining);
}

void MeetingRecorder::noteSound(LaneSound& lane, const std::vector<float>& drained, double at)
{
    // Below this a lane delivers silence (a closed capture, a muted device); above the other, someone speaks.
    constexpr float silence = 0.0005f;
    constexpr float speech = 0.02f;
    float peak = 0;
    for (const float sample : drained)
        peak = std::max(peak, std::fabs(sample));
    if (peak >= silence)
        lane.soundAt = at;
    if (peak >= speech)
        lane.speechAt = at;
}

std::optional<AudioSource> MeetingRecorder::laneSilentWhileOtherSpeaks() const
{
    std::optional<AudioSource> out;
    m_queue.sync([&] {
        if (!m_capturing || !m_systemRunning || m_captureMode == MeetingCaptureMode::inPerson || !m_captureActiveSince)
            return;
        const double now = sinceStart();
        const double activeSince = *m_captureActiveSince - m_startedAt.value_or(0);
        const auto silentSince = [&](const LaneSound& lane) { return std::max(lane.soundAt.value_or(0), activeSince); };
        const auto deaf = [&](const LaneSound& lane, const LaneSound& other) {
            const double since = silentSince(lane);
            return now - since >= laneSilentSeconds && other.speechAt && *other.speechAt > since;
        };
        if (deaf(m_micSound, m_sysSound))
            out = AudioSource::mic;
        else if (deaf(m_sysSound, m_micSound))
            out = AudioSource::system;
    });
    return out;
}

QList<MeetingStandIn> MeetingRecorder::pendingStandIns(const QString& sessionID) const
{
    QList<MeetingStandIn> out;
    m_queue.sync([&] { out = m_pendingStandIns.value(sessionID); });
    return out;
}

bool MeetingRecorder::anyStandInPending() const
{
    bool out = false;
    m_queue.sync([&] { out = !m_pendingStandIns.isEmpty(); });
    return out;
}

void MeetingRecorder::beginStop()
{
    std::lock_guard lock(m_inputsMutex);
    if (m_stopping.load())
        return;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(0.0, m_options.stopDecodeSeconds.value_or(2.2))));
    m_stopDeadlineNs = qint64(deadline.time_since_epoch().count());
    m_stopping.store(true, std::memory_order_release);
    log(QStringLiteral("meeting: stop; the lanes' decodes get %1s")
            .arg(QString::number(m_options.stopDecodeSeconds.value_or(2.2), 'f', 1)));
}

QString MeetingRecorder::stop()
{
    beginStop();
    closeInputs();
    cancelLoop();
    QString text;
    std::function<void()> finishPreviews;
    m_queue.sync([&] {
        if (m_mic.stop)
            m_mic.stop();
        {
            std::lock_guard lock(m_inputsMutex);
            m_micRunning = false;
            m_reopened.reset();
        }
        log(QStringLiteral("meeting-forensics: stop reason=user-stop"));
        if (const auto identity = logInputState(QStringLiteral("meeting-stop post-mic")))
            m_inputDeviceAtStop = identity;
        m_outputRouteAtStop = currentOutputRoute();
        if (m_capturing) {
            // The last chunk's decodes get a moment even when a drain before it used up the stop's time: most
            // are short or silent and cost nothing.
            const qint64 grace = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch() + std::chrono::milliseconds(300))
                                     .count();
            m_stopDeadlineNs = std::max(m_stopDeadlineNs.load(), grace);
            performDrain(false);
            // A far side heard only before the speaker model was ready (its first chunk the last) gets its numbers,
            // which the checkpoint keeps against a kill before the note is written.
            const bool numbered = numberKeptOnceReady(true);
            // Words stand in for decodes still running: the checkpoint says which, and where their audio lies, so a
            // kill before they end decodes them again from the spill.
            if (numbered || m_pendingStandIns.contains(m_sessionID))
                writeCheckpoint();
        }
        stopSystemLane();
        logEchoSummary();
        m_capturing = false;
        clearPreviews();
        if (m_speechPreview)
            finishPreviews = m_speechPreview->finishLater();
        m_micTailCarry.clear();
        m_meetingModel.reset();
        m_userInputDeviceOverride.reset();
        m_loggedIgnoredRecorders.clear();
        if (m_transcriber)
            m_transcriber->setMeetingActive(false);
        log(MeetingEnergyGateObservability::logLine({m_energyGateDropped, m_energyGateTotalMic}));
        log(MeetingFragmentGuard::summaryLine(m_fragmentGuardDropped, m_fragmentGuardTotalMic));
        log(muteFollowLine());
        log(QStringLiteral("meeting: preview echo gate hid %1 mic previews").arg(m_previewEchoGateHidden));
        text = MeetingTranscriptLines::render(m_segments, m_captureMode);
    });
    // The streaming previews end beside the note's save: their last words are not needed, and finishing the
    // sessions takes a good part of a second that the recorder's read-outs must not wait for.
    if (finishPreviews)
        m_previewQueue.async(std::move(finishPreviews));
    m_fileQueue.drain();
    return text;
}

void MeetingRecorder::pause()
{
    {
        // The controller closed the inputs at the Pause click; a Resume clicked since has them open again, and this
        // pause, queued behind a decode, must not close them under it.
        std::lock_guard lock(m_inputsMutex);
        if (!m_reopened) {
            m_inputsOpen = false;
            for (SampleBuffer* buffer : {m_mic.buffer, m_options.system.buffer})
                if (buffer)
                    buffer->close();
        }
    }
    ++m_loopGeneration;
    if (m_clock.wake)
        m_clock.wake();
    m_queue.sync([&] {
        if (!m_capturing)
            return;
        // The microphone stops before the decode: nothing said after the click is taken in. A Resume clicked
        // before this ran has the inputs open again: they stay.
        {
            std::lock_guard lock(m_inputsMutex);
            if (!m_inputsOpen && m_micRunning) {
                if (m_mic.stop)
                    m_mic.stop();
                m_micRunning = false;
            }
        }
        performDrain(false);
        clearPreviews();
        if (m_speechPreview)
            m_speechPreview->finish();
        m_micTailCarry.clear();
        m_micLastFinalText.clear();
        {
            std::lock_guard lock(m_inputsMutex);
            if (!m_inputsOpen)
                stopSystemLane();
            m_sysTailCarry.clear();
            m_sysLastFinalText.clear();
            m_sysLastFinalSpan.reset();
        }
        m_capturing = false;
    });
}

std::optional<QString> MeetingRecorder::resume()
{
    std::optional<QString> error;
    std::optional<QString> model;
    m_queue.sync([&] {
        const std::optional<AudioDeviceIdentity> pausedOn = m_liveInputDevice;
        // The captures begin anew, each after its own delay: the lanes are matched again by their newest samples.
        // Another microphone has another echo path, whose lag is learned afresh.
        const auto rematchEcho = qScopeGuard([&] {
            if (error)
                return;
            if (pausedOn && m_liveInputDevice && pausedOn->id != m_liveInputDevice->id)
                m_options.forgetEchoLag ? m_options.forgetEchoLag() : MeetingAecEngine::shared().forgetLag();
            else
                MeetingAecEngine::shared().lanesRestarted();
        });
        std::optional<ReopenedInputs> reopened;
        {
            std::lock_guard lock(m_inputsMutex);
            reopened = std::exchange(m_reopened, std::nullopt);
        }
        if (!reopened) {
            {
                std::lock_guard lock(m_inputsMutex);
                m_inputsOpen = true;
                for (SampleBuffer* buffer : {m_mic.buffer, m_options.system.buffer})
                    if (buffer)
                        buffer->reopen();
            }
            error = acquireSources();
            if (error)
                return;
            m_micLaneOrigin = sinceStart();
            m_micLaneSamples = 0;
            if (m_captureMode != MeetingCaptureMode::inPerson)
                startSystemLane(QStringLiteral(" (resumed)"));
            m_captureActiveSince = m_clock.now();
        } else {
            error = reopened->error;
            if (error)
                return;
            applyReopenedInputs(*reopened);
        }
        if (m_meetingEngine == TranscriptionEngine::whisper)
            model = m_meetingModel;
    });
    if (error)
        return error;
    // Dictation may have swapped the transcriber's model while the meeting was paused: load the meeting's again.
    if (model && residentModel() != model) {
        const std::optional<QString> loaded = loadModel(*model);
        log(QStringLiteral("meeting: whisper model %1 reason=%2")
                .arg(loaded.value_or(QStringLiteral("none")),
                    loaded == model ? QStringLiteral("resume") : QStringLiteral("fallback")));
        if (loaded)
            m_queue.sync([&] { m_meetingModel = loaded; });
    }
    m_queue.sync([&] {
        m_capturing = true;
        if (m_speechPreview)
            m_speechPreview->open(m_systemRunning);
        startLoop();
    });
    return std::nullopt;
}

void MeetingRecorder::setInputDeviceOverride(std::optional<uint32_t> deviceID)
{
    m_queue.sync([&] {
        {
            std::lock_guard lock(m_inputsMutex); // a Resume's click reads it off the queue
            m_userInputDeviceOverride = deviceID;
        }
        log(QStringLiteral("meeting: mic menu picked ")
            + (deviceID ? QString::number(*deviceID) : QStringLiteral("follow the meeting app")));
        m_inputDeviceProbeAgain = m_inputDeviceProbeInFlight;
        runInputDeviceProbe();
    });
}

std::optional<AudioDeviceIdentity> MeetingRecorder::inputDeviceAtStart() const
{
    std::optional<AudioDeviceIdentity> out;
    m_queue.sync([&] { out = m_inputDeviceAtStart; });
    return out;
}

std::optional<AudioDeviceIdentity> MeetingRecorder::inputDeviceAtStop() const
{
    std::optional<AudioDeviceIdentity> out;
    m_queue.sync([&] { out = m_inputDeviceAtStop; });
    return out;
}

std::optional<MeetingOutputRoute> MeetingRecorder::outputRouteAtStart() const
{
    std::optional<MeetingOutputRoute> out;
    m_queue.sync([&] { out = m_outputRouteAtStart; });
    return out;
}

std::optional<MeetingOutputRoute> MeetingRecorder::outputRouteAtStop() const
{
    std::optional<MeetingOutputRoute> out;
    m_queue.sync([&] { out = m_outputRouteAtStop; });
    return out;
}

std::optional<MeetingInputDevicePolicy::Choice> MeetingRecorder::activeInputChoice() const
{
    std::optional<MeetingInputDevicePolicy::Choice> out;
    m_queue.sync([&] { out = m_activeInputChoice; });
    return out;
}

QList<TranscriptSegment> MeetingRecorder::displaySegments() const
{
    return m_segments + m_heldProvisional + m_sysHeldProvisional + m_provisional + m_sysProvisional;
}

QString MeetingRecorder::displayTranscript() const
{
    QString text;
    m_queue.sync([&] { text = MeetingTranscriptLines::render(displaySegments(), m_captureMode); });
    return text;
}

QList<std::optional<double>> MeetingRecorder::displayLineStartSeconds() const
{
    QList<std::optional<double>> out;
    m_queue.sync([&] { out = MeetingTranscriptLines::lineStarts(displaySegments(), m_captureMode); });
    return out;
}

QString MeetingRecorder::previewText(const QList<TranscriptSegment>& held, const QList<TranscriptSegment>& provisional)
{
    QStringList texts;
    for (const TranscriptSegment& segment : held + provisional) {
        const QString text = ProvisionalMerge::stripTrailingEllipsis(segment.text).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QLatin1Char(' '));
}

QString MeetingRecorder::provisionalPreviewText() const
{
    QString out;
    m_queue.sync([&] { out = previewText(m_heldProvisional, m_provisional); });
    return out;
}

MeetingRecorder::LiveDisplaySnapshot MeetingRecorder::liveDisplaySnapshot() const
{
    if (m_queue.isCurrent())
        return liveDisplaySnapshotOnQueue();
    // Read on the queue, unless a drain holds it first: then what the drain has shown so far.
    const auto read = std::make_shared<std::optional<LiveDisplaySnapshot>>();
    m_queue.async([this, read] {
        LiveDisplaySnapshot snapshot = liveDisplaySnapshotOnQueue();
        std::lock_guard lock(m_drainDisplayMutex);
        *read = std::move(snapshot);
        m_drainDisplayChanged.notify_all();
    });
    std::unique_lock lock(m_drainDisplayMutex);
    m_drainDisplayChanged.wait(lock, [&] { return read->has_value() || m_draining; });
    return read->has_value() ? **read : m_drainDisplay;
}

void MeetingRecorder::showDuringDrain()
{
    LiveDisplaySnapshot snapshot = liveDisplaySnapshotOnQueue();
    std::lock_guard lock(m_drainDisplayMutex);
    m_drainDisplay = std::move(snapshot);
    m_draining = true;
    m_drainDisplayChanged.notify_all();
}

MeetingRecorder::LiveDisplaySnapshot MeetingRecorder::liveDisplaySnapshotOnQueue() const
{
    LiveDisplaySnapshot out;
    {
        const QList<TranscriptSegment> shown = displaySegments();
        out.transcript = MeetingTranscriptLines::render(shown, m_captureMode);
        out.provisional = previewText(m_heldProvisional, m_provisional);
        if (m_liveInputDevice) {
            out.micName = m_liveInputDevice->name;
            out.micDeviceID = m_liveInputDevice->id;
        }
        out.callMuted = m_callMuted;
        switch (themHealthVerdictOnQueue()) {
        case MeetingThemHealth::Verdict::unavailable:
            out.systemAudio = CompanionMicLabel::SystemAudioStatus::unavailable;
            break;
        case MeetingThemHealth::Verdict::silent:
            out.systemAudio = CompanionMicLabel::SystemAudioStatus::silent;
            break;
        default:
            out.systemAudio = CompanionMicLabel::SystemAudioStatus::ok;
        }
        out.jackMicRisk = m_jackMicRisk;
        out.lineStartSeconds = MeetingTranscriptLines::lineStarts(shown, m_captureMode);
    }
    return out;
}

MeetingThemHealth::Verdict MeetingRecorder::themHealthVerdictOnQueue() const
{
    int mic = 0;
    for (const TranscriptSegment& segment : m_segments)
        mic += segment.source == AudioSource::mic ? 1 : 0;
    MeetingThemHealth::Inputs inputs;
    inputs.callMode = m_captureMode == MeetingCaptureMode::call;
    inputs.systemTapEverPresent = m_systemTapEverPresent;
    inputs.systemPeakObserved = m_systemPeakObserved;
    if (m_captureActiveSince)
        inputs.secondsSinceCaptureActive = m_clock.now() - *m_captureActiveSince;
    inputs.micSegmentCount = mic;
    return MeetingThemHealth::verdict(inputs);
}

bool MeetingRecorder::systemLaneRunning() const
{
    bool running = false;
    m_queue.sync([&] { running = m_systemRunning; });
    return running;
}

bool MeetingRecorder::systemTapEverPresent() const
{
    bool present = false;
    m_queue.sync([&] { present = m_systemTapEverPresent; });
    return present;
}

float MeetingRecorder::systemPeakObserved() const
{
    float peak = 0;
    m_queue.sync([&] { peak = m_systemPeakObserved; });
    return peak;
}

MeetingThemHealth::Verdict MeetingRecorder::themHealthVerdict() const
{
    MeetingThemHealth::Verdict out = MeetingThemHealth::Verdict::pending;
    m_queue.sync([&] { out = themHealthVerdictOnQueue(); });
    return out;
}

void MeetingRecorder::runCallMuteProbe()
{
    if (m_callMuteProbeInFlight || !m_capturing || !m_options.callMuteProbe)
        return;
    m_callMuteProbeInFlight = true;
    auto probe = m_options.callMuteProbe;
    const std::optional<CallSource> source = m_callSource;
    const QString session = m_sessionID;
    m_muteProbeQueue.async([this, probe, source, session] {
        CallMuteFollow::ProbeResult result = probe(source);
        result.session = session;
        m_queue.async([this, result] { callMuteIngest(result); });
    });
}

void MeetingRecorder::runForensicsProbes()
{
    if (m_forensicsProbeInFlight || !m_capturing || !m_options.forensicsProbe)
        return;
    m_forensicsProbeInFlight = true;
    auto probe = m_options.forensicsProbe;
    const QString session = m_sessionID;
    m_forensicsQueue.async([this, probe, session] {
        const QStringList lines = probe();
        m_queue.async([this, lines, session] { forensicsIngest(lines, session); });
    });
}

// Only new or changed lines reach the log: a steady process list costs nothing after its first probe.
void MeetingRecorder::forensicsIngest(const QStringList& procLines, const QString& session)
{
    if (session != m_sessionID)
        return; // a probe of an earlier capture
    m_forensicsProbeInFlight = false;
    for (const QString& line : MeetingForensics::changedLines(m_forensicsProcSnapshot, procLines))
        log(line);
    m_forensicsProcSnapshot = procLines;
}

void MeetingRecorder::noteMuteFollowUnavailable(const QString& source, const QString& reason)
{
    if (m_callMuteUnavailableLogged)
        return;
    m_callMuteUnavailableLogged = true;
    log(QStringLiteral("meeting: mute-follow unavailable source=%1 reason=%2").arg(source, reason.left(80)));
}

void MeetingRecorder::callMuteIngest(const CallMuteFollow::ProbeResult& probe)
{
    // A probe asked for an earlier capture says nothing about this one: applied, it could mark it muted and drop
    // its words. Start has already cleared the in-flight flag for the new capture's own probes.
    if (probe.session != m_sessionID)
        return;
    ++m_callMuteProbeCount;
    const double now = m_clock.now();
    const int gapMs = m_callMuteLastProbeFinishedAt ? int((now - *m_callMuteLastProbeFinishedAt) * 1000) : 0;
    m_callMuteLastProbeFinishedAt = now;
    m_callMuteProbeInFlight = false;
    // A probe's line is written when its answer changes: every half second would bury the log.
    const auto noteToken = [&](int tookMs, const QString& token) {
        if (m_callMuteLastProbeToken != token)
            log(CallMuteFollow::probeLogLine(tookMs, token, gapMs));
        m_callMuteLastProbeToken = token;
    };
    if (probe.targetUnavailable) {
        m_callMuteConsecutiveTimeouts = 0;
        noteToken(0, QStringLiteral("unavailable"));
        noteMuteFollowUnavailable(
            probe.source.value_or(QStringLiteral("unknown")), probe.unavailableReason.value_or(QString()));
        return;
    }
    if (probe.timedOut) {
        ++m_callMuteTimeoutTotal;
        ++m_callMuteConsecutiveTimeouts;
        log(CallMuteFollow::probeTimeoutLogLine(probe.tookMs, m_callMuteConsecutiveTimeouts));
    } else {
        m_callMuteConsecutiveTimeouts = 0;
        noteToken(probe.tookMs, CallMuteFollow::resultToken(probe.result, probe.unavailableReason));
    }
    if (probe.unavailableReason) {
        noteMuteFollowUnavailable(probe.source.value_or(QStringLiteral("unknown")), *probe.unavailableReason);
        return;
    }
    if (!probe.result)
        return;
    const CallMuteFollow::State state = CallMuteFollow::decide(*probe.result);
    if (state != CallMuteFollow::State::unknown)
        m_callMuteEverLearned = true;
    const CallMuteFollow::State previous = m_callMuteState;
    if (state == previous)
        return;
    m_callMuteTimeline.append({m_startedAt ? sinceStart() : 0, state});
    m_callMuteState = state;
    m_callMuted = state == CallMuteFollow::State::muted;
    if (m_callMuted) {
        m_callMuteEverMuted = true;
        m_provisional.clear();
        log(QStringLiteral("meeting: mute-follow hid the live mic preview (call muted)"));
    } else if (previous == CallMuteFollow::State::muted) {
        log(QStringLiteral("meeting: mute-follow shows the live mic preview again (call unmuted)"));
    }
}

QString MeetingRecorder::muteFollowLine() const
{
    if (m_callMuteDropped > 0 || m_callMuteEverMuted)
        return QStringLiteral("meeting: mute-follow dropped %1 mic segments (call muted)").arg(m_callMuteDropped);
    if (m_callMuteEverLearned)
        return QStringLiteral("meeting: mute-follow learned the call mute state (unmuted throughout, %1 probes, %2 "
                              "timeouts)")
            .arg(m_callMuteProbeCount)
            .arg(m_callMuteTimeoutTotal);
    return QStringLiteral("meeting: mute-follow never learned the call mute state (%1 probes, %2 timeouts)")
        .arg(m_callMuteProbeCount)
        .arg(m_callMuteTimeoutTotal);
}

// A change of the system's default input while recording, for the attribution digest.
void MeetingRecorder::noteDefaultInput(const MeetingInputDevicePolicy::Choice& choice)
{
    if (choice.reason.kind != MeetingInputDevicePolicy::ReasonKind::defaultInput || choice.deviceID == 0)
        return;
    if (m_defaultInputIdentity && m_defaultInputIdentity->id == choice.deviceID)
        return;
    const InputDevices& devices = m_options.inputDevices;
    const AudioDeviceIdentity now {choice.deviceID,
        devices.deviceName ? devices.deviceName(choice.deviceID).value_or(QStringLiteral("unknown"))
                           : QStringLiteral("unknown")};
    if (m_defaultInputIdentity)
        m_inputDeviceChanges.append({sinceStart(), *m_defaultInputIdentity, now});
    m_defaultInputIdentity = now;
}

QList<MeetingEchoPairDigest> MeetingRecorder::echoPairDigests() const
{
    QList<MeetingEchoPairDigest> out;
    m_queue.sync([&] { out = m_echoPairDigests; });
    return out;
}

MeetingAttributionDigest MeetingRecorder::attributionDigest(const QString& finalizedAtISO, const QString& outcome) const
{
    MeetingAttributionDigest d;
    m_queue.sync([&] {
        d.sessionID = m_sessionID;
        d.startedAtISO = m_startedAtISO;
        d.finalizedAtISO = finalizedAtISO;
        d.outcome = outcome;
        // Without a summary both numbers are 0, so that the line still reads back.
        d.echoSuppressionDropped = m_lastEchoSummary ? m_lastEchoSummary->dropped : 0;
        d.echoSuppressionTotal = m_lastEchoSummary ? m_lastEchoSummary->totalMic : 0;
        d.inputDeviceAtStart = m_inputDeviceAtStart;
        d.inputDeviceAtStop = m_inputDeviceAtStop;
        d.inputDeviceChanges = m_inputDeviceChanges;
        for (const TranscriptSegment& segment : m_echo.suppressed())
            d.segments.append({segment.source == AudioSource::mic ? QStringLiteral("mic") : QStringLiteral("system"),
                segment.start, segment.end, int(TranscriptText::graphemeCount(segment.text))});
        d.outputRouteAtStart = m_outputRouteAtStart;
        d.outputRouteAtStop = m_outputRouteAtStop;
        d.chunkBoundaries = m_chunkBoundaries;
        d.energyVerdicts = m_energyVerdicts;
        d.echoPairs = m_echoPairDigests;
    });
    return d;
}

QList<MeetingChunkBoundary> MeetingRecorder::chunkBoundaries() const
{
    QList<MeetingChunkBoundary> out;
    m_queue.sync([&] { out = m_chunkBoundaries; });
    return out;
}

QList<MeetingEnergyVerdictRecord> MeetingRecorder::energyVerdicts() const
{
    QList<MeetingEnergyVerdictRecord> out;
    m_queue.sync([&] { out = m_energyVerdicts; });
    return out;
}

MeetingEnergyGateObservability::Summary MeetingRecorder::energyGateSummary() const
{
    MeetingEnergyGateObservability::Summary out;
    m_queue.sync([&] { out = {m_energyGateDropped, m_energyGateTotalMic}; });
    return out;
}

int MeetingRecorder::forensicsTick() const
{
    int out = 0;
    m_queue.sync([&] { out = m_forensicsTick; });
    return out;
}

QList<TranscriptSegment> MeetingRecorder::segments() const
{
    QList<TranscriptSegment> out;
    m_queue.sync([&] { out = m_segments; });
    return out;
}

int MeetingRecorder::micSegmentCount() const
{
    const QList<TranscriptSegment> all = segments();
    return int(
        std::count_if(all.begin(), all.end(), [](const TranscriptSegment& s) { return s.source == AudioSource::mic; }));
}

int MeetingRecorder::systemSegmentCount() const
{
    return int(segments().size()) - micSegmentCount();
}

MeetingCaptureMode MeetingRecorder::captureMode() const
{
    MeetingCaptureMode out = MeetingCaptureMode::call;
    m_queue.sync([&] { out = m_captureMode; });
    return out;
}

MeetingMicHealthSession MeetingRecorder::micHealth() const
{
    MeetingMicHealthSession out;
    m_queue.sync([&] { out = m_micHealth; });
    return out;
}

QString MeetingRecorder::startedAtISO() const
{
    QString out;
    m_queue.sync([&] { out = m_startedAtISO; });
    return out;
}

QString MeetingRecorder::sessionID() const
{
    QString out;
    m_queue.sync([&] { out = m_sessionID; });
    return out;
}

std::optional<QString> MeetingRecorder::meetingModel() const
{
    std::optional<QString> out;
    m_queue.sync([&] { out = m_meetingModel; });
    return out;
}

qint64 MeetingRecorder::transcribeMs() const
{
    qint64 out = 0;
    m_queue.sync([&] { out = m_transcribeMs; });
    return out;
}

int MeetingRecorder::chunkEpoch() const
{
    int out = 0;
    m_queue.sync([&] { out = m_chunkEpoch; });
    return out;
}

} // namespace tollvane
