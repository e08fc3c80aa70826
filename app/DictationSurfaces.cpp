#include "app/DictationSurfaces.h"
#include "app/AppAppearance.h"
#include "app/MenuBarItem.h"
#include "app/MenuDictationMirror.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeWarmSession.h"
#include "dictation/DictationCleanupAdapters.h"
#include "dictation/DictationHealthProbes.h"
#include "dictation/EarlyCleanupSession.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/BarPanelWindow.h"
#include "dictation/controller/DictationController.h"
#include "dictation/controller/WhisperModelOffer.h"
#include "dictation/delivery/CaptureCompletion.h"
#include "dictation/delivery/DictationTelemetry.h"
#include "dictation/delivery/PasteTargetTracker.h"
#include "dictation/delivery/Paster.h"
#include "dictation/delivery/StopAndProcess.h"
#include "dictation/recovery/DictationReplay.h"
#include "platform/appearance/DesktopColorScheme.h"
#include "platform/paste/SessionPasteKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11Connection.h"
#include "providers/CleanupWarmPolicy.h"
#include "providers/CodexProvider.h"
#include "providers/LocalModelRuntime.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "providers/TollvaneAPIProvider.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "settings/views/DictationCard.h"
#include "speech/StableModelStore.h"
#include "speech/Transcriber.h"

#include <QDateTime>
#include <QPointer>
#include <QThreadPool>
#include <memory>

namespace tollvane {

namespace {

BarState barState(DictationBarStage stage)
{
    switch (stage) {
    case DictationBarStage::listening:
        return BarState::listening();
    case DictationBarStage::transcribing:
        return BarState::transcribing();
    case DictationBarStage::attention:
        return BarState::attention();
    case DictationBarStage::idle:
        break;
    }
    return BarState::idle();
}

BarState barState(DictationFeedback::BarState state)
{
    switch (state) {
    case DictationFeedback::BarState::transcribing:
        return BarState::transcribing();
    case DictationFeedback::BarState::cleaning:
        return BarState::cleaning();
    case DictationFeedback::BarState::captured:
        return BarState::captured();
    case DictationFeedback::BarState::attention:
        return BarState::attention();
    case DictationFeedback::BarState::idle:
        break;
    }
    return BarState::idle();
}

// The controller's finalized dictation as the pipeline takes a stopped capture, and the controller's status and
// the bar as the pipeline's feedback. The controller has already stopped the capture, marked the release and
// finalized the transcript when it hands over, so those steps are the controller's and do nothing here. One
// dictation is processed at a time: the controller refuses a start while processing.
class ControllerDelivery final : public StoppedCapture, public DictationFeedback {
public:
    explicit ControllerDelivery(DictationController& controller)
        : m_controller(controller)
    {
    }

    void take(const FinalizedDictation& dictation) { m_dictation = dictation; }

    void finalizeTranscript(std::function<void(Finalized)> done) override
    {
        done({m_dictation.text, m_dictation.chunkCount});
    }
    DictationSessionFacts sessionFacts() const override
    {
        DictationSessionFacts facts;
        facts.dictationSessionID = m_dictation.sessionID;
        facts.captureStartBundleID = m_dictation.captureStartBundleID;
        facts.captureStartWindow = m_dictation.captureStartWindow;
        facts.captureDestination = m_dictation.destination;
        facts.glossaryTerms = m_dictation.glossaryTerms;
        facts.recordingStartedAt = m_dictation.recordingStartedAt;
        if (m_dictation.pressedAt.isValid())
            facts.pressedAt = m_dictation.pressedAt;
        facts.focusAtPress = m_dictation.focusAtPress;
        facts.lastKeyReleaseAt = m_dictation.lastKeyReleaseAt;
        facts.microphoneLost = m_dictation.microphoneLost;
        return facts;
    }
    void markKeyRelease(const QDateTime&) override { }
    void setRecording(bool) override { }
    void setProcessing(bool processing) override
    {
        if (!processing)
            m_controller.endProcessing();
    }
    void discardOrRetainEmptyCapture() override { m_controller.discardOrRetainEmptyCapture(); }
    void cancelLocalWarmTask() override { }
    bool noVoiceDetected() const override { return m_dictation.noVoice == NoVoiceMonitor::Verdict::noVoice; }
    EarlyCleanupSession* earlyCleanup() override { return m_early ? m_early() : nullptr; }
    // The early cleanup of the session now being delivered.
    void setEarlyCleanup(std::function<EarlyCleanupSession*()> early) { m_early = std::move(early); }

    void setStatus(const QString& status) override { m_controller.setStatus(status); }
    void setBar(BarState state, const QString& text) override
    {
        MarrowbeckBar& bar = MarrowbeckBar::shared();
        if (state == BarState::idle)
            bar.model().setStartedAt(std::nullopt);
        bar.set(barState(state), text);
    }
    void logHudStage(const QString& stage) override { m_controller.logHudStage(stage); }
    bool localBadge() const override { return MarrowbeckBar::shared().model().localBadge(); }
    void setLocalBadge(bool on) override { MarrowbeckBar::shared().model().setLocalBadge(on); }

private:
    DictationController& m_controller;
    FinalizedDictation m_dictation;
    std::function<EarlyCleanupSession*()> m_early;
};

// The replay runner's view of the controller: right Alt pressed and released, without Ctrl.
// The replay's keys reach the controller of the moment (the application's while it lives).
class ReplayKeys final : public DictationReplayController {
public:
    bool isRecordingOrProcessing() const override
    {
        DictationController& controller = DictationController::shared();
        return controller.isRecording() || controller.processing() || controller.isStarting();
    }
    void pushToTalkPressed() override
    {
        DictationController::shared().route(PTTEvent::optionDown, CaptureTrigger::rightOption, false);
    }
    void pushToTalkReleased() override
    {
        DictationController::shared().route(PTTEvent::optionUp, CaptureTrigger::rightOption, false);
    }
};

// The armed replay's samples, paced to its hold, for the capture that starts now.
std::optional<std::vector<float>> replayCaptureSamples()
{
    DictationReplayState& state = DictationReplayState::shared();
    if (!state.isLive())
        return std::nullopt;
    const std::optional<DictationReplayState::Armed> armed = state.beginCapture();
    if (!armed)
        return std::nullopt;
    std::vector<float> paced;
    for (const std::vector<float>& buffer : DictationReplayPacing::buffers(armed->samples, armed->holdSeconds))
        paced.insert(paced.end(), buffer.begin(), buffer.end());
    return paced;
}

struct DeliveryRoad {
    DictationController* controller = nullptr; // the controller the road was laid for
    std::unique_ptr<ControllerDelivery> capture;
    std::unique_ptr<ClaudeDictationCleaner> claude;
    std::unique_ptr<CaptureCompletion> completion;
    std::unique_ptr<DictationTelemetry> telemetry;
    std::unique_ptr<StopAndProcess> pipeline;
    // One capture's early cleanup: made at its first settled chunk with the glossary and front application of
    // its start, dropped at the next start.
    std::unique_ptr<EarlyCleanupSession> early;
    QStringList glossary;
    std::optional<QString> bundleID;
};

// The cleanup provider a dictation starting now goes to: with "localOnlyAI" the built-in model.
QString sessionCleanupProvider()
{
    return CleanupPrefs::localOnlyAI() ? QStringLiteral("builtin") : CleanupPrefs::cleanupProvider();
}

// Warms what the cleanup of the dictation just started will use, while the user speaks: the cloud access token,
// the warm Claude Code session and the local model with the cleanup prompt.
void prewarmCleanup(const QStringList& glossary, const std::optional<QString>& bundleID)
{
    const QString provider = sessionCleanupProvider();
    const bool useClaude = CleanupPrefs::useClaude();
    if (useClaude && provider == QLatin1String("tollvane"))
        TollvaneAPIProvider::shared().prefetchAccessToken();
    // It starts a child process and waits for it.
    if (!CleanupPrefs::localOnlyAI())
        QThreadPool::globalInstance()->start([] { ClaudeWarmSession::preWarmIfNeeded(); });
    const CleanupIntensity intensity = CleanupPrefs::cleanupIntensity();
    if (!CleanupWarmPolicy::shouldWarm(provider, useClaude, intensity))
        return;
    const CleanupTone tone = PerAppCleanupProfile::tone(Prefs::appToneProfiles(), bundleID.value_or(QString()));
    CleanupWarmPolicy::performWarm(provider, glossary, intensity, tone, [] { return false; }, OllamaProvider::shared(),
        LocalModelRuntime::shared());
}

DeliveryRoad& deliveryRoad()
{
    static DeliveryRoad road;
    return road;
}

} // namespace

void handleDictationReplayURL(const QUrl& url)
{
    static ReplayKeys keys;
    DictationReplayRunner::handle(url, keys);
}

StopAndProcess* installedDictationPipeline()
{
    return deliveryRoad().pipeline.get();
}

EarlyCleanupSession* installedEarlyCleanup()
{
    return deliveryRoad().early.get();
}

void uninstallDictationDelivery()
{
    // In the reverse order of the making: each part holds the ones made before it.
    DeliveryRoad& road = deliveryRoad();
    if (road.early)
        road.early->reset();
    road.early.reset();
    road.pipeline.reset();
    road.telemetry.reset();
    road.completion.reset();
    road.claude.reset();
    road.capture.reset();
    road.glossary.clear();
    road.bundleID.reset();
    road.controller = nullptr;
}

void installDictationDelivery(DictationController& controller)
{
    DeliveryRoad& road = deliveryRoad();
    if (road.pipeline && road.controller == &controller)
        return;
    // A new controller (the application's replaced a test's) gets a road of its own.
    uninstallDictationDelivery();
    road.controller = &controller;
    PasteTargetTracker& tracker = PasteTargetTracker::shared();
    tracker.start();
    Paster& paster = Paster::shared();

    road.capture = std::make_unique<ControllerDelivery>(controller);
    road.claude = StopAndProcess::claudeToolCleaner();

    CaptureCompletion::Services completion;
    completion.paster = &paster;
    completion.workspace = &tracker.workspace();
    completion.feedback = road.capture.get();
    completion.pasteAccess = [&paster] { return PasteAccess::of(paster.keys(), X11Connection::waylandSession()); };
    road.completion = std::make_unique<CaptureCompletion>(completion);

    DictationTelemetry::Services telemetry = DictationTelemetry::standardServices();
    telemetry.lastCaptureSamples = [] {
        const std::vector<float> samples = Transcriber::shared().fullSessionSamples();
        return QList<float>(samples.begin(), samples.end());
    };
    road.telemetry = std::make_unique<DictationTelemetry>(telemetry);

    StopAndProcess::Services services;
    services.cleanup.claude = road.claude.get();
    services.cleanup.codexComplete = [](const QString& system, const QString& user, TextCompletion done) {
        CodexProvider::shared().complete(system, user, std::move(done));
    };
    services.cleanup.ollama = &OllamaProvider::shared();
    services.cleanup.openRouter = &OpenRouterProvider::shared();
    services.cleanup.tollvane = &TollvaneAPIProvider::shared();
    services.completion = road.completion.get();
    services.telemetry = road.telemetry.get();
    services.feedback = road.capture.get();
    road.pipeline = std::make_unique<StopAndProcess>(services);
    MarrowbeckBar::shared().onCleanupCancel = [&road] {
        if (road.pipeline)
            road.pipeline->skipCleanup();
    };
    // The cleanup-health retry reaches every provider the way a dictation's cleanup does.
    DictationHealthProbes::install(services.cleanup);
    road.capture->setEarlyCleanup([&road] { return road.early.get(); });
    Transcriber::shared().setCaptureReplay(&replayCaptureSamples);

    auto& hooks = controller.hooks();
    hooks.frontmostBundleID = [&tracker]() -> std::optional<QString> {
        const std::optional<DestinationRaw> front = DestinationProbe::current(tracker.workspace());
        if (!front || front->bundleId.isEmpty())
            return std::nullopt;
        return front->bundleId;
    };
    hooks.frontmostWindow = [&tracker]() -> quint32 {
        const std::optional<RunningApplication> front = tracker.workspace().frontmostApplication();
        return front ? front->window : 0;
    };
    hooks.focusAtPress = [&paster] { return paster.focusAtPress(); };
    hooks.selfResponderFacts = [&tracker] {
        const PasteFocus::ResponderFacts facts
            = DestinationProbe::selfResponderFacts(tracker.workspace(), tracker.selfBundleID());
        return DictationController::ResponderFacts {
            facts.frontmost, facts.keyWindow, facts.textView, facts.textField, facts.editable};
    };
    hooks.pinEditableFocus = [&tracker](bool trusted) { tracker.pinEditableFocus(trusted); };
    hooks.prewarmCleanup = [&road](const QStringList& glossary, const std::optional<QString>& bundleID) {
        road.glossary = glossary;
        road.bundleID = bundleID;
        prewarmCleanup(glossary, bundleID);
    };
    hooks.resetEarlyCleanup = [&road] {
        if (road.early)
            road.early->reset();
        road.early.reset();
        road.glossary.clear();
        road.bundleID.reset();
    };
    hooks.spawnEarlyCleanup = [&road, services](const QStringList& settledChunks) {
        if (!road.early) {
            const CleanupTone tone
                = PerAppCleanupProfile::tone(Prefs::appToneProfiles(), road.bundleID.value_or(QString()));
            road.early = std::make_unique<EarlyCleanupSession>(DictationCleanupAdapters::make(services.cleanup,
                CleanupPrefs::cleanupIntensity(), tone, std::make_shared<DictationCleanupAdapters::Boxes>()));
        }
        bool badge = MarrowbeckBar::shared().model().localBadge();
        road.early->spawnIfEligible(settledChunks, road.glossary, road.bundleID, badge);
        MarrowbeckBar::shared().model().setLocalBadge(badge);
    };
    hooks.processTranscript = [&road](const FinalizedDictation& dictation) {
        road.capture->take(dictation);
        road.pipeline->processStopped(*road.capture, dictation.finalizeStartedAt);
    };
}

void installDictationSurfaces(DictationController& controller)
{
    MarrowbeckBar& bar = MarrowbeckBar::shared();
    // Hovering the bar tells, as the tray does, what this desktop gives dictation and what it lacks.
    bar.setPanelFactory([window = BarPanelWindow::factory()](MarrowbeckBar& owner) {
        std::unique_ptr<BarPanel> panel = window(owner);
        auto* shown = dynamic_cast<BarPanelWindow*>(panel.get());
        if (!shown)
            return panel;
        const auto& ways = MenuBarItem::hooks().dictationWays;
        if (ways)
            shown->view()->setToolTip(ways().join(QLatin1Char('\n')));
        // The docked handle's automatic plate follows the appearance, as the windows do.
        BarView* view = shown->view();
        const auto restyle = [view] { view->setScheme(AppAppearance::effectiveScheme(Prefs::appearance())); };
        restyle();
        QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, view, [restyle](const QString& key) {
            if (key == QLatin1String(PrefsKey::appearance))
                restyle();
        });
        if (const DesktopColorScheme* desktop = AppAppearance::desktop())
            QObject::connect(desktop, &DesktopColorScheme::changed, view, restyle);
        return panel;
    });

    auto& hooks = controller.hooks();
    hooks.installBar = [&bar](std::function<void()> toggle) {
        bar.onToggle = std::move(toggle);
        bar.ensurePanel();
        bar.applySurfaceVisibility();
    };
    hooks.setBar = [&bar](DictationBarStage stage, const QString& text) {
        // The elapsed time of a listening bar counts from the stage's start.
        if (stage == DictationBarStage::listening && !bar.model().state().is(BarState::Kind::listening))
            bar.model().setStartedAt(QDateTime::currentDateTime());
        else if (stage == DictationBarStage::idle)
            bar.model().setStartedAt(std::nullopt);
        bar.set(barState(stage), text);
    };
    hooks.setLocalBadge = [&bar](bool on) { bar.model().setLocalBadge(on); };
    hooks.setTalkHint = [&bar](const QString& verb, const QString& key) { bar.model().setTalkHint(verb, key); };
    hooks.heldNotice = [&bar](const std::optional<QString>& text) {
        if (text)
            bar.showHeldNotice(*text);
        else
            bar.endHeldNotice();
    };

    MenuCommandHooks& menu = MenuBarItem::hooks();
    menu.startDictation = [&controller] {
        controller.startRecording(CaptureTrigger::dictateShortcut, DictationStartSurface::menubar);
    };
    menu.stopDictation = [&controller] { controller.stopAndProcess(); };

    // After a dictation the packaged recognizer decoded, the bar offers the Whisper file once.
    auto* offer = new WhisperModelOffer(
        bar, Transcriber::shared(), UserDefaults::standard(), StableModelStore::defaultRoot(), nullptr, &controller);
    offer->setDeliveryPending([] { return Paster::shared().delivering(); });
    QObject::connect(&Paster::shared(), &Paster::deliveriesDone, offer, &WhisperModelOffer::deliveriesDone);
    QObject::connect(
        &Paster::shared(), &Paster::waitsForKeyRelease, &controller, &DictationController::deliveryWaitsForKeyRelease);
    QObject::connect(&controller, &DictationController::processingChanged, offer, [offer](bool processing) {
        if (!processing)
            offer->dictationEnded();
    });
    DictationCardHost::shared().modelDownloads = [offer = QPointer<WhisperModelOffer>(offer)] { return offer.data(); };

    auto mirror = [&controller] {
        MenuDictationMirror::shared().setController(controller.isRecording(), controller.status());
    };
    QObject::connect(&controller, &DictationController::isRecordingChanged, &controller, mirror);
    QObject::connect(&controller, &DictationController::statusChanged, &controller, mirror);
    mirror();
}

} // namespace tollvane
