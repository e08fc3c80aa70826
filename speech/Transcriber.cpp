#include "speech/Transcriber.h"

#include "foundation/AppOwned.h"

#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/MicrophoneCapture.h"
#include "platform/audio/PulseMicrophoneCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "services/Notifier.h"
#include "speech/DecodeLanguage.h"
#include "speech/DictationChunking.h"
#include "speech/LiveDecode.h"
#include "speech/MeetingHallucinationFilter.h"
#include "speech/ModelCatalog.h"
#include "speech/StableModelStore.h"
#include "speech/TranscriptDecode.h"
#include "speech/TranscriptSanitizer.h"

#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#ifdef TOLLVANE_HAS_WHISPER_RUNNER
#include "packages/WhisperRunner/adapter/WhisperFileRecognizer.h"
#endif

namespace tollvane {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The fast lane's placement. The recognizers here run on the CPU whatever they are given.
ComputeOptions fastLaneOptions()
{
    return {ComputeUnits::cpuAndGpu, ComputeUnits::cpuAndGpu, ComputeUnits::cpuAndGpu, ComputeUnits::cpuOnly};
}

} // namespace

TranscriberSinks TranscriberSinks::live()
{
    return {
        [](const QString& line) { MarrowbeckLog::write(line); },
        [](ErrorArea area, const QString& code, const QString& message) { ErrorReporter::report(area, code, message); },
        [](const QString& title, const QString& body) {
            MainThread::async([title, body] { Notifier::warn(title, body); });
        },
    };
}

namespace {
AppOwned<Transcriber> g_sharedTranscriber;
}

std::unique_ptr<Transcriber> Transcriber::makeLive(
    std::function<SilenceGate::Plan(std::span<const float>, MeetingAudioPath)> meetingSpeechGate)
{
    TranscriberBackends backends;
    backends.meetingSpeechGate = std::move(meetingSpeechGate);
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
#ifdef TOLLVANE_HAS_WHISPER_RUNNER
    backends.whisper = std::make_shared<WhisperFileRecognizer>(StableModelStore::defaultRoot());
#endif
    // The capture is a QObject of the main thread, whose event loop carries its answers.
    std::shared_ptr<MicrophoneCapture> microphone;
    MainThread::sync([&] { microphone = std::make_shared<PulseMicrophoneCapture>(); });
    return std::make_unique<Transcriber>(std::move(backends), std::move(microphone));
}

Transcriber& Transcriber::shared()
{
    return g_sharedTranscriber.get([] { return makeLive().release(); });
}

void Transcriber::setShared(Transcriber* transcriber)
{
    g_sharedTranscriber.install(transcriber);
}

Transcriber::Transcriber(
    TranscriberBackends backends, std::shared_ptr<MicrophoneCapture> microphone, TranscriberSinks sinks)
    : m_backends(std::move(backends))
    , m_microphone(std::move(microphone))
    , m_sinks(std::move(sinks))
{
    m_meetingChecks = m_backends.meetingChecks;
}

Transcriber::~Transcriber()
{
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_upgradeStop.request_stop();
        threads = std::move(m_upgradeThreads);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

void Transcriber::log(const QString& line) const
{
    if (m_sinks.log)
        m_sinks.log(line);
}

void Transcriber::report(const QString& code, const QString& message) const
{
    if (m_sinks.report)
        m_sinks.report(ErrorArea::transcription, code, message);
}

void Transcriber::setMeetingActive(bool active)
{
    std::lock_guard lock(m_mutex);
    m_meetingActive = active;
    if (!active)
        attemptEngineSwapLocked();
}

void Transcriber::setMeetingChecks(std::shared_ptr<const MeetingSegmentChecks> checks)
{
    std::lock_guard lock(m_mutex);
    m_meetingChecks = std::move(checks);
}

void Transcriber::setGlossaryPrompt(const QString& prompt)
{
    std::lock_guard lock(m_mutex);
    m_glossaryPrompt = prompt;
}

bool Transcriber::isReady() const
{
    std::lock_guard lock(m_mutex);
    return m_pipe != nullptr;
}

std::optional<QString> Transcriber::residentModel() const
{
    std::lock_guard lock(m_mutex);
    return m_loadedModel;
}

bool Transcriber::isOnUpgradedLane() const
{
    std::lock_guard lock(m_mutex);
    return m_isOnUpgradedLane;
}

std::optional<QString> Transcriber::packagedRecognizerFor(const QString& model) const
{
    const QString name = effectiveModel(model);
    if (installedFile(name) || name != QLatin1String(fallbackModel) || !m_backends.bundled)
        return std::nullopt;
    return m_backends.bundled->backendName() + QLatin1Char(' ') + m_backends.bundledModelName;
}

std::optional<QString> Transcriber::installedFile(const QString& model) const
{
    if (!m_backends.whisper)
        return std::nullopt;
    const QString root = m_backends.storeRoot.isEmpty() ? StableModelStore::defaultRoot() : m_backends.storeRoot;
    return StableModelStore::installedWhisperFile(root, model);
}

// A name the catalog does not know, or one that neither ships nor is in the store, becomes "small.en".
QString Transcriber::effectiveModel(const QString& requested) const
{
    const auto entry = ModelCatalog::model(requested);
    if (entry && (entry->isBundled || installedFile(requested)))
        return requested;
    return QString::fromLatin1(fallbackModel);
}

Transcriber::PipelineResult Transcriber::pipeline(const QString& model)
{
    const QString name = effectiveModel(model);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_pipe && m_loadedModel == name)
            return PipelineResult::ok(m_pipe);
        if (!m_loadTask)
            break;
        // One load at a time: wait for the one in flight, whichever model it is for.
        auto running = *m_loadTask;
        lock.unlock();
        const LoadOutcome outcome = running.get();
        lock.lock();
        if (!outcome)
            return PipelineResult::failure(outcome.error());
        if (outcome.value().model == name) {
            m_pipe = outcome.value().pipeline;
            m_loadedModel = name;
            return PipelineResult::ok(m_pipe);
        }
    }
    if (m_loadedModel && m_loadedModel != name)
        resetUpgradeStateLocked();

    const auto started = Clock::now();
    std::promise<LoadOutcome> promise;
    const quint64 id = ++m_loadTaskId;
    m_loadTask = promise.get_future().share();
    lock.unlock();
    LoadOutcome outcome = loadWithFallback(name);
    lock.lock();
    // The result is in place and the task cleared before any waiter wakes, so a waiter never sees a stale task.
    if (m_loadTaskId == id)
        m_loadTask.reset();
    if (outcome) {
        m_pipe = outcome.value().pipeline;
        m_loadedModel = outcome.value().model;
    }
    lock.unlock();
    promise.set_value(outcome);
    if (!outcome)
        return PipelineResult::failure(outcome.error());
    const auto pipe = outcome.value().pipeline;
    const QString loaded = outcome.value().model;
    log(QStringLiteral("Whisper: FAST LANE model ready (CPU) ✓ (%1) in %2s")
            .arg(loaded, fixed(secondsSince(started), 1)));

    // One second of silence takes the first decode's warm-up cost out of the user's path.
    const auto warmStart = Clock::now();
    const auto warm = pipe->transcribe(std::vector<float>(16000, 0.0f), baseOptions(*pipe, loaded));
    if (warm)
        log(QStringLiteral("Whisper: warm decode done (%1) in %2s").arg(loaded, fixed(secondsSince(warmStart), 2)));
    else
        log(QStringLiteral("Whisper: warm decode failed, non-fatal: %1").arg(warm.error().message));
    startBackgroundUpgrade(loaded);
    return PipelineResult::ok(pipe);
}

Transcriber::LoadOutcome Transcriber::loadWithFallback(const QString& model)
{
    auto first = load(nullptr, model, fastLaneOptions());
    if (first)
        return LoadOutcome::ok({std::shared_ptr<RecognizerPipeline>(std::move(first).value()), model});
    if (model == QLatin1String(fallbackModel))
        return LoadOutcome::failure(first.error());
    report(QStringLiteral("model_load_fallback"),
        QStringLiteral("Whisper: %1 load FAILED (%2) — falling back to bundled small.en")
            .arg(model, first.error().message));
    auto fallback = load(nullptr, QString::fromLatin1(fallbackModel), fastLaneOptions());
    if (!fallback)
        return LoadOutcome::failure(fallback.error());
    if (m_sinks.warn) {
        const QString title = L10n::string(QStringLiteral("shell.transcriber.fallback_model_title"),
            QStringLiteral("Shell"), QStringLiteral("Using the basic voice model"));
        const QString body = L10n::format(
            L10n::string(QStringLiteral("shell.transcriber.fallback_model_body"), QStringLiteral("Shell"),
                QStringLiteral("The voice model %@ could not be loaded, so dictation "
                               "uses the basic model for now.")),
            {model});
        m_sinks.warn(title, body);
    }
    return LoadOutcome::ok(
        {std::shared_ptr<RecognizerPipeline>(std::move(fallback).value()), QString::fromLatin1(fallbackModel)});
}

// A Whisper file in the store wins; "small.en" without one is the packaged recognizer; anything else is not here.
Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> Transcriber::load(
    SpeechRecognizer* lane, const QString& model, std::optional<ComputeOptions> compute)
{
    using R = Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>;
    if (const auto file = installedFile(model)) {
        log(QStringLiteral("Whisper: loading STABLE model copy %1 (survives app updates)").arg(model));
        return (lane ? lane : m_backends.whisper.get())->load(RecognizerConfig {model, *file, {}, compute});
    }
    if (model == QLatin1String(fallbackModel) && m_backends.bundled) {
        log(QStringLiteral("Whisper: loading BUNDLED model (offline) %1 through %2 (%3)")
                .arg(model, m_backends.bundled->backendName(), m_backends.bundledModelName));
        return (lane ? lane : m_backends.bundled.get())
            ->load(RecognizerConfig {m_backends.bundledModelName, {}, {}, compute});
    }
    log(QStringLiteral("Whisper: %1 is not in the app bundle, not loading it").arg(model));
    return R::failure({RecognizerError::Kind::modelNotFound, QStringLiteral("%1 is not bundled").arg(model)});
}

bool Transcriber::warmUp(const QString& model)
{
    const auto started = Clock::now();
    const auto result = pipeline(model);
    if (result)
        log(QStringLiteral("Whisper: model ready ✓ (%1) in %2s").arg(model, fixed(secondsSince(started), 1)));
    else
        report(QStringLiteral("model_load_failed"),
            QStringLiteral("Whisper: model load FAILED — %1").arg(result.error().message));
    std::lock_guard lock(m_mutex);
    return m_loadedModel == model;
}

std::optional<int> Transcriber::ensureLoaded(const QString& model)
{
    bool already;
    {
        std::lock_guard lock(m_mutex);
        already = m_pipe && m_loadedModel == model;
    }
    const auto started = Clock::now();
    (void)pipeline(model);
    if (already)
        return std::nullopt;
    return int(secondsSince(started) * 1000);
}

// --- The upgrade lane. Linux has one CPU lane: the live setup has no upgrade recognizer, so the upgrade never
// starts and nothing is ever swapped. The states and lines stay so that the lane logic stays whole.

void Transcriber::startBackgroundUpgrade(const QString& model)
{
    std::lock_guard lock(m_mutex);
    if (!m_backends.upgradeLane || m_isOnUpgradedLane || m_upgradeFailed || m_upgradeRunning)
        return;
    m_upgradeRunning = true;
    const quint64 generation = ++m_upgradeGeneration;
    const std::stop_token stop = m_upgradeStop.get_token();
    m_upgradeThreads.emplace_back([this, model, stop, generation] {
        auto built = load(m_backends.upgradeLane.get(), model, std::nullopt);
        const bool cancelled = stop.stop_requested();
        if (built)
            upgradeReady(std::shared_ptr<RecognizerPipeline>(std::move(built).value()), model, cancelled, generation);
        else
            upgradeFailed(built.error(), model, cancelled, generation);
    });
}

void Transcriber::upgradeReady(
    std::shared_ptr<RecognizerPipeline> pipeline, const QString& builtFor, bool cancelled, quint64 generation)
{
    std::unique_lock lock(m_mutex);
    if (generation == m_upgradeGeneration)
        m_upgradeRunning = false; // a stale upgrade ending must not clear the one that replaced it
    if (!cancelled && m_loadedModel == builtFor) {
        m_upgradedPipe = std::move(pipeline);
        m_upgradedPipeModel = builtFor;
        lock.unlock();
        log(QStringLiteral("Whisper: ANE upgrade ready, waiting for idle to swap"));
        attemptEngineSwap();
        return;
    }
    const QString live = m_loadedModel.value_or(QStringLiteral("none"));
    lock.unlock();
    log(QStringLiteral("Whisper: ANE upgrade for %1 discarded (stale or cancelled — live model is now %2)")
            .arg(builtFor, live));
}

void Transcriber::upgradeFailed(
    const RecognizerError& error, const QString& builtFor, bool cancelled, quint64 generation)
{
    std::unique_lock lock(m_mutex);
    if (generation == m_upgradeGeneration)
        m_upgradeRunning = false;
    if (!cancelled && m_loadedModel == builtFor) {
        m_upgradeFailed = true;
        lock.unlock();
        report(QStringLiteral("ane_upgrade_failed"),
            QStringLiteral("Whisper: ANE upgrade FAILED (%1) — staying on GPU fast lane").arg(error.message));
        return;
    }
    lock.unlock();
    log(QStringLiteral("Whisper: ANE upgrade for %1 errored but is stale or cancelled — ignoring (%2)")
            .arg(builtFor, error.message));
}

void Transcriber::attemptEngineSwap()
{
    std::lock_guard lock(m_mutex);
    attemptEngineSwapLocked();
}

// Only between captures and decodes, so a running decode never sees its pipeline change.
void Transcriber::attemptEngineSwapLocked()
{
    if (m_isOnUpgradedLane || m_upgradeFailed || !m_upgradedPipe || m_meetingActive || m_liveCaptureActive
        || m_decodeInFlight > 0 || !m_loadedModel || m_upgradedPipeModel.value_or(QString()) != *m_loadedModel)
        return;
    m_pipe = std::move(m_upgradedPipe);
    m_upgradedPipe.reset();
    m_upgradedPipeModel.reset();
    m_isOnUpgradedLane = true;
    log(QStringLiteral("Whisper: ANE upgrade ready, swapped pipeline"));
}

void Transcriber::resetUpgradeStateLocked()
{
    if (m_upgradeRunning) {
        m_upgradeStop.request_stop();
        m_upgradeStop = std::stop_source();
        m_upgradeRunning = false;
    }
    m_upgradedPipe.reset();
    m_upgradedPipeModel.reset();
    m_upgradeFailed = false;
}

// --- Token lists

std::vector<int> Transcriber::suppressionIDs(RecognizerPipeline& pipeline, const QString& model)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_suppressionCache && m_suppressionCache->first == model)
            return m_suppressionCache->second;
    }
    const RecognizerTokenizer* tokenizer = pipeline.tokenizer();
    if (!tokenizer)
        return {};
    const int special = tokenizer->specialTokenBegin();
    QSet<int> ids;
    for (const char* delimiter : {"*", "**", "***", "♪", "♫", "♩", "♬"}) {
        const QString text = QString::fromUtf8(delimiter);
        for (const QString& variant : {text, QLatin1Char(' ') + text}) {
            std::vector<int> plain;
            for (int id : tokenizer->encode(variant))
                if (id < special)
                    plain.push_back(id);
            if (plain.size() == 1)
                ids.insert(plain.front());
        }
    }
    std::vector<int> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    {
        std::lock_guard lock(m_mutex);
        m_suppressionCache = std::make_pair(model, sorted);
    }
    log(QStringLiteral("transcribe: suppressing %1 annotation-delimiter token(s) for %2")
            .arg(sorted.size())
            .arg(model));
    return sorted;
}

std::optional<std::vector<int>> Transcriber::biasTokens(RecognizerPipeline& pipeline, const QString& context) const
{
    QString glossary;
    {
        std::lock_guard lock(m_mutex);
        glossary = m_glossaryPrompt;
    }
    const QString prompt = DictationChunking::biasPrompt(glossary, context);
    const RecognizerTokenizer* tokenizer = pipeline.tokenizer();
    if (prompt.isEmpty() || !tokenizer)
        return std::nullopt;
    auto tokens = tokenizer->encode(prompt);
    if (tokens.empty())
        return std::nullopt;
    return tokens;
}

DecodingOptions Transcriber::baseOptions(RecognizerPipeline& pipeline, const QString& model)
{
    DecodingOptions options;
    const auto entry = ModelCatalog::model(model);
    const QString language = QStringLiteral("en");
    options.language = entry && entry->isMultilingual ? DecodeLanguage::bareISOCode(language) : language;
    options.chunkingStrategy = ChunkingStrategy::voiceActivity;
    options.suppressTokens = suppressionIDs(pipeline, model);
    return options;
}

// --- Capture

Result<void, QString> Transcriber::startCapture(const QString& model)
{
    if (!m_microphone)
        return Result<void, QString>::failure(QStringLiteral("no microphone capture"));
    MicrophoneCapture* microphone = m_microphone.get();
    if (microphone->thread() == QThread::currentThread())
        return Result<void, QString>::failure(QStringLiteral("startCapture must not run on the microphone's thread"));
    CaptureReplay replay;
    std::optional<std::shared_future<std::optional<MicrophoneError>>> early;
    {
        std::lock_guard lock(m_mutex);
        replay = m_captureReplay;
        early = std::exchange(m_earlyStart, std::nullopt);
    }
    if (std::optional<std::vector<float>> samples = replay ? replay() : std::nullopt) {
        if (early) {
            early->wait();
            QMetaObject::invokeMethod(
                microphone, [microphone] { microphone->stopRecording(); }, Qt::BlockingQueuedConnection);
        }
        if (const auto loaded = pipeline(model); !loaded)
            return Result<void, QString>::failure(loaded.error().message);
        // The recording road without the device: the feed hands in one buffer every 100 ms.
        AudioFileFeed* feed = nullptr;
        QMetaObject::invokeMethod(
            microphone,
            [microphone, &feed, &samples] {
                microphone->replaceSamples({}, {});
                feed = new AudioFileFeed(*microphone, std::move(*samples), microphone);
                feed->start();
            },
            Qt::BlockingQueuedConnection);
        std::lock_guard lock(m_mutex);
        m_replayFeed = feed;
        m_liveCaptureActive = true;
        return Result<void, QString>::ok();
    }
    // The microphone first: a user who speaks at the press is heard while a model still loads.
    if (!early) {
        auto answer = std::make_shared<std::promise<std::optional<MicrophoneError>>>();
        early = answer->get_future().share();
        QMetaObject::invokeMethod(microphone, [microphone, answer] {
            microphone->startRecording(
                {}, [answer](std::optional<MicrophoneError> error) { answer->set_value(error); });
        });
    }
    std::optional<MicrophoneError> error;
    try {
        error = early->get();
    } catch (const std::future_error&) { // the microphone dropped the start (stopped before it answered)
        error = MicrophoneError {MicrophoneFailure::noMicrophone, QStringLiteral("the start was abandoned")};
    }
    if (error)
        return Result<void, QString>::failure(error->message());
    if (const auto loaded = pipeline(model); !loaded) {
        QMetaObject::invokeMethod(
            microphone, [microphone] { microphone->stopRecording(); }, Qt::BlockingQueuedConnection);
        return Result<void, QString>::failure(loaded.error().message);
    }
    std::lock_guard lock(m_mutex);
    m_liveCaptureActive = true;
    return Result<void, QString>::ok();
}

void Transcriber::startMicrophoneEarly()
{
    if (!m_microphone)
        return;
    auto answer = std::make_shared<std::promise<std::optional<MicrophoneError>>>();
    {
        std::lock_guard lock(m_mutex);
        if (m_earlyStart || m_liveCaptureActive)
            return;
        m_earlyStart = answer->get_future().share();
    }
    MicrophoneCapture* microphone = m_microphone.get();
    // Direct when called on the microphone's thread: the server is asked before this returns.
    QMetaObject::invokeMethod(microphone, [microphone, answer] {
        microphone->startRecording({}, [answer](std::optional<MicrophoneError> error) { answer->set_value(error); });
    });
}

void Transcriber::cancelEarlyMicrophone()
{
    {
        std::lock_guard lock(m_mutex);
        if (!std::exchange(m_earlyStart, std::nullopt))
            return;
    }
    MicrophoneCapture* microphone = m_microphone.get();
    QMetaObject::invokeMethod(microphone, [microphone] { microphone->stopRecording(); });
}

void Transcriber::setCaptureReplay(CaptureReplay replay)
{
    std::lock_guard lock(m_mutex);
    m_captureReplay = std::move(replay);
}

std::vector<float> Transcriber::sampleSlice(qsizetype from, qsizetype to) const
{
    if (!isReady() || !m_microphone)
        return {};
    return m_microphone->slice(from, to);
}

int Transcriber::sampleCount() const
{
    return isReady() && m_microphone ? m_microphone->sampleCount() : 0;
}

std::vector<float> Transcriber::fullSessionSamples() const
{
    return isReady() && m_microphone ? m_microphone->samples() : std::vector<float> {};
}

std::vector<float> Transcriber::relativeEnergySeries() const
{
    return isReady() && m_microphone ? m_microphone->relativeEnergy() : std::vector<float> {};
}

std::vector<float> Transcriber::stopCaptureAndTail(qsizetype from)
{
    if (!isReady() || !m_microphone)
        return {};
    MicrophoneCapture* microphone = m_microphone.get();
    AudioFileFeed* feed = nullptr;
    {
        std::lock_guard lock(m_mutex);
        feed = std::exchange(m_replayFeed, nullptr);
    }
    const auto stop = [microphone, feed] {
        if (feed) {
            feed->stop();
            delete feed;
        } else {
            microphone->stopRecording();
        }
    };
    if (microphone->thread() == QThread::currentThread())
        stop();
    else
        QMetaObject::invokeMethod(microphone, stop, Qt::BlockingQueuedConnection);
    {
        std::lock_guard lock(m_mutex);
        m_liveCaptureActive = false;
        attemptEngineSwapLocked();
    }
    const std::vector<float> all = microphone->samples();
    if (all.size() > size_t(kMinimumDecodeSamples)) {
        float peak = 0;
        for (float s : all)
            peak = std::max(peak, std::fabs(s));
        if (peak < 0.001f)
            log(QString::asprintf("transcribe: %d samples but SILENT (peak %.5f) — mic likely not capturing (check "
                                  "Microphone permission for Tollvane)",
                int(all.size()), double(peak)));
    }
    if (from < 0 || from >= qsizetype(all.size()))
        return {};
    return std::vector<float>(all.begin() + from, all.end());
}

// --- Decoding

std::optional<QString> Transcriber::decodeChunk(
    const std::vector<float>& samples, const QString& context, const QString& label, std::stop_token cancel)
{
    std::shared_ptr<RecognizerPipeline> pipe;
    {
        std::lock_guard lock(m_mutex);
        pipe = m_pipe;
    }
    if (!pipe || qsizetype(samples.size()) <= kMinimumDecodeSamples)
        return QString();
    return decodeToText(std::move(pipe), samples, context, label, cancel);
}

std::shared_ptr<LiveDecode> Transcriber::beginLiveDecode(qsizetype from, qsizetype feedAhead)
{
    std::shared_ptr<RecognizerPipeline> pipe;
    {
        std::lock_guard lock(m_mutex);
        pipe = m_pipe;
    }
    if (!pipe)
        return nullptr;
    auto live = std::make_shared<LiveDecode>(*this, std::move(pipe), from, feedAhead);
    return live->isOver() ? nullptr : live;
}

QList<DecodedSegment> Transcriber::transcribeSegments(const std::vector<float>& samples, MeetingAudioPath path,
    bool chunkWasHardCut, const QString& label, bool provisional)
{
    std::shared_ptr<RecognizerPipeline> pipe;
    {
        std::lock_guard lock(m_mutex);
        pipe = m_pipe;
    }
    if (!pipe || qsizetype(samples.size()) <= kMinimumDecodeSamples)
        return {};
    return decodeToSegments(std::move(pipe), samples, label, path, chunkWasHardCut, provisional);
}

SilenceGate::Plan Transcriber::meetingSpeechPlan(const std::vector<float>& samples, MeetingAudioPath path) const
{
    return m_backends.meetingSpeechGate ? m_backends.meetingSpeechGate(samples, path) : SilenceGate::plan(samples);
}

std::optional<WhisperTimingsValues> Transcriber::consumeLastWhisperTimings()
{
    std::lock_guard lock(m_mutex);
    auto timings = m_lastWhisperTimings;
    m_lastWhisperTimings.reset();
    return timings;
}

// Counts a decode in flight for its whole life, so the idle swap waits for it; every exit lets a waiting upgrade in.
Transcriber::DecodeScope::DecodeScope(Transcriber* owner)
    : t(owner)
{
    std::lock_guard lock(t->m_mutex);
    ++t->m_decodeInFlight;
    model = t->m_loadedModel.value_or(QString::fromLatin1(fallbackModel));
}

Transcriber::DecodeScope::~DecodeScope()
{
    std::lock_guard lock(t->m_mutex);
    --t->m_decodeInFlight;
    t->attemptEngineSwapLocked();
}

// The samples the gate keeps, with its lines; nothing when it finds no speech.
std::optional<std::vector<float>> Transcriber::trimmedForDecode(
    const SilenceGate::Plan& plan, const std::vector<float>& samples, const QString& label) const
{
    if (!plan.hasSpeech) {
        log(QStringLiteral("transcribe(%1): no speech in %2 samples — skipping decode").arg(label).arg(samples.size()));
        return std::nullopt;
    }
    if (plan.lead > 0)
        log(QStringLiteral("transcribe(%1): trimmed %2 samples of leading dead air").arg(label).arg(plan.lead));
    if (plan.end < qsizetype(samples.size()))
        log(QStringLiteral("transcribe(%1): trimmed %2 trailing samples")
                .arg(label)
                .arg(qsizetype(samples.size()) - plan.end));
    return std::vector<float>(samples.begin() + plan.lead, samples.begin() + plan.end);
}

std::optional<QString> Transcriber::decodeToText(std::shared_ptr<RecognizerPipeline> pipe,
    const std::vector<float>& samples, const QString& context, const QString& label, std::stop_token cancel)
{
    const DecodeScope scope(this);
    const auto gated = trimmedForDecode(SilenceGate::plan(samples), samples, label);
    if (!gated)
        return QString();
    const std::vector<float>& trimmed = *gated;
    const QString& model = scope.model;

    const DecodingOptions base = baseOptions(*pipe, model);
    const auto bias = biasTokens(*pipe, context);
    DecodingOptions options = base;
    options.promptTokens = bias;

    const auto keepTimings = [&](const std::vector<TranscriptionResult>& results) {
        const auto timings = logWhisperTimings(label, results);
        std::lock_guard lock(m_mutex);
        m_lastWhisperTimings = timings;
    };
    const auto retryUnbiased = [&]() -> std::optional<QString> {
        if (cancel.stop_requested())
            return std::nullopt;
        const auto retry = pipe->transcribe(trimmed, base, cancel);
        if (!retry) {
            report(QStringLiteral("transcribe_unbiased_failed"),
                QStringLiteral("transcribe(%1): FAILED unbiased too — %2").arg(label, retry.error().message));
            return std::nullopt;
        }
        keepTimings(retry.value());
        const QString text = join(retry.value());
        if (TranscriptSanitizer::clean(text).isEmpty()) {
            log(QStringLiteral("transcribe(%1): unbiased retry also decoded to non-speech ([BLANK_AUDIO])").arg(label));
            return QString();
        }
        return text;
    };

    const auto decoded = pipe->transcribe(trimmed, options, cancel);
    if (!decoded) {
        if (decoded.error().kind == RecognizerError::Kind::cancelled) {
            log(QStringLiteral("transcribe(%1): cancelled (race loser), abandoning decode").arg(label));
            return std::nullopt;
        }
        if (!bias) {
            report(QStringLiteral("transcribe_failed"),
                QStringLiteral("transcribe(%1): FAILED — %2").arg(label, decoded.error().message));
            return std::nullopt;
        }
        report(QStringLiteral("transcribe_biased_failed"),
            QStringLiteral("transcribe(%1): FAILED with bias — %2 — retrying unbiased")
                .arg(label, decoded.error().message));
        return retryUnbiased();
    }
    keepTimings(decoded.value());
    QString text = join(decoded.value());
    if (bias)
        text = DictationChunking::strippingEchoedContext(text, context, 6, 24);
    if (!TranscriptSanitizer::clean(text).isEmpty())
        return text;
    if (!bias)
        return QString();
    log(QStringLiteral("transcribe(%1): non-speech ([BLANK_AUDIO]) with bias — retrying unbiased").arg(label));
    return retryUnbiased();
}

QList<DecodedSegment> Transcriber::decodeToSegments(std::shared_ptr<RecognizerPipeline> pipe,
    const std::vector<float>& samples, const QString& label, MeetingAudioPath path, bool chunkWasHardCut,
    bool provisional)
{
    const DecodeScope scope(this);
    const SilenceGate::Plan plan = meetingSpeechPlan(samples, path);
    const auto gated = trimmedForDecode(plan, samples, label);
    if (!gated)
        return {};
    const std::vector<float>& trimmed = *gated;
    // The recognizer times the trimmed audio; the caller places segments from the window's first sample.
    const float leadSeconds = float(plan.lead) / 16000.0f;
    const QString& model = scope.model;
    const auto started = Clock::now();
    struct Timed {
        const Transcriber* t;
        QString label;
        size_t count;
        Clock::time_point started;
        ~Timed()
        {
            t->log(QStringLiteral("transcribe(%1): decoded %2 samples in %3ms")
                       .arg(label)
                       .arg(count)
                       .arg(qint64(secondsSince(started) * 1000)));
        }
    } timed {this, label, trimmed.size(), started};

    DecodingOptions base = baseOptions(*pipe, model);
    base.skipSpecialTokens = true;
    base.provisional = provisional;
    const auto bias = biasTokens(*pipe, QString());
    DecodingOptions options = base;
    options.promptTokens = bias;

    const auto segmentsOf = [&](const std::vector<TranscriptionResult>& results) {
        QList<DecodedSegment> segments;
        for (const auto& result : results)
            for (const auto& s : result.segments)
                segments.append({s.text, s.start, s.end, s.noSpeechProb, s.avgLogprob});
        QList<DecodedSegment> kept
            = filterHallucinations(TranscriptDecode::sanitized(segments), label, chunkWasHardCut, trimmed);
        for (DecodedSegment& segment : kept) {
            segment.start += leadSeconds;
            segment.end += leadSeconds;
        }
        return kept;
    };
    const auto retryUnbiased = [&]() -> QList<DecodedSegment> {
        const auto retry = pipe->transcribe(trimmed, base);
        if (!retry) {
            report(QStringLiteral("transcribe_unbiased_failed"),
                QStringLiteral("transcribe(%1): FAILED unbiased too — %2").arg(label, retry.error().message));
            return {};
        }
        const auto segments = segmentsOf(retry.value());
        if (segments.isEmpty())
            log(QStringLiteral("transcribe(%1): unbiased retry also decoded to non-speech ([BLANK_AUDIO])").arg(label));
        return segments;
    };

    const auto decoded = pipe->transcribe(trimmed, options);
    if (!decoded) {
        if (!bias) {
            report(QStringLiteral("transcribe_failed"),
                QStringLiteral("transcribe(%1): FAILED — %2").arg(label, decoded.error().message));
            return {};
        }
        report(QStringLiteral("transcribe_biased_failed"),
            QStringLiteral("transcribe(%1): FAILED with bias — %2 — retrying unbiased")
                .arg(label, decoded.error().message));
        return retryUnbiased();
    }
    const auto segments = segmentsOf(decoded.value());
    if (!segments.isEmpty() || !bias)
        return segments;
    log(QStringLiteral("transcribe(%1): non-speech ([BLANK_AUDIO]) with bias — retrying unbiased").arg(label));
    return retryUnbiased();
}

QList<DecodedSegment> Transcriber::filterHallucinations(const QList<DecodedSegment>& segments, const QString& label,
    bool chunkWasHardCut, std::span<const float> samples) const
{
    std::shared_ptr<const MeetingSegmentChecks> checks;
    {
        std::lock_guard lock(m_mutex);
        checks = m_meetingChecks;
    }
    if (!checks)
        return segments;
    const auto outcome = MeetingHallucinationFilter::apply(segments, chunkWasHardCut, samples, 16000.0f, *checks);
    for (const auto& s : outcome.suppressed)
        log(QStringLiteral("transcribe(%1): suppressed segment (%2) — \"%3\"")
                .arg(label, MeetingHallucinationFilter::toRaw(s.rule), s.segment.text));
    for (const auto& s : outcome.keptFillers)
        log(QStringLiteral("transcribe(%1): kept filler (audible) \"%2\"").arg(label, s.text));
    return outcome.kept;
}

std::optional<WhisperTimingsValues> Transcriber::logWhisperTimings(
    const QString& label, const std::vector<TranscriptionResult>& results) const
{
    WhisperTimingsValues sum;
    for (const auto& r : results)
        sum += r.timings;
    if (results.empty() || !(sum.inputAudioSeconds > 0))
        return std::nullopt;
    log(WhisperTimingsLogLine::format(label, sum));
    return sum;
}

QString Transcriber::join(const std::vector<TranscriptionResult>& results)
{
    QStringList texts;
    for (const auto& r : results)
        texts.append(r.text);
    return texts.join(QLatin1Char(' ')).trimmed();
}

} // namespace tollvane
