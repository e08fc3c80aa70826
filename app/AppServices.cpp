#include "app/AppServices.h"

#include "app/TestBuildSeams.h"

#include "accounts/AuthCallback.h"
#include "accounts/AuthService.h"
#include "accounts/AuthStatus.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeToolPresence.h"

#include "connect/SecondBrainDoorService.h"
#include "copilot/agent/CopilotAgentEngine.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/controller/DictationController.h"
#include "meetings/calls/CallMonitorService.h"
#include "meetings/calls/CallMuteProbeRunner.h"
#include "meetings/finalize/MeetingCaptureNote.h"
#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/scratch/MeetingScratchPad.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingRecorderService.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/scratch/TollvaneCloudPadMerge.h"
#include "meetings/scratch/MeetingScratchRecovery.h"
#include "meetings/session/MeetingController.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "platform/http/HttpClient.h"
#include "platform/keychain/Keychain.h"
#include "providers/LlamaCppEngine.h"
#include "providers/LocalModelRuntime.h"
#include "semantic/EmbeddingEngine.h"
#include "secondbrain/SecondBrainCompileService.h"
#include "semantic/SemanticIndexWiring.h"
#include "services/Prefs.h"
#include "speech/KlavonRuntime.h"
#include "speech/Transcriber.h"
#include "vault/VaultLocation.h"
#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "vault/ingest/IngestService.h"
#include "vault/ingest/VaultImportSweep.h"
#include "ingest/IngestFiling.h"
#include "ingest/IngestProviderRecovery.h"
#include "cleanup/CleanupHealthModel.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <algorithm>

namespace tollvane {

namespace {
CallMonitorService* g_callMonitor = nullptr;

// The accounts backend's project address and key and the maker's web address are settings; none is built in.
AuthService::Settings accountSettings()
{
    AuthService::Settings settings;
    settings.backend = HttpAccountsBackend::Configuration::forProject(
        QUrl(Prefs::nonEmpty(QStringLiteral("accountsProjectURL")).value_or(QString())),
        Prefs::nonEmpty(QStringLiteral("accountsPublishableKey")).value_or(QString()));
    settings.redirectURL = AuthCallback::redirectURL(Prefs::nonEmpty(QStringLiteral("accountsWebAddress")).value_or(QString()));
    return settings;
}

} // namespace

void AppServices::startCallDetection()
{
    if (g_callMonitor && Prefs::hasOnboarded() && CallMonitorService::anyDetectionOn())
        g_callMonitor->start();
}

AppServices::AppServices()
    : m_auth(std::make_unique<AuthService>(accountSettings(), HttpClient::shared(), Keychain::shared()))
    , m_localEngine(std::make_unique<LlamaCppEngine>())
{
    AuthService::setShared(m_auth.get());
    m_auth->restore();
    // Listening from the start, so the cleaner's first finding is not missed.
    AuthStatus::shared();
    LlamaCppEngine::setShared(m_localEngine.get());
    m_localModel = std::make_shared<InProcessLocalModelRuntime>(*m_localEngine);
    LocalModelRuntime::setShared(m_localModel);
    // Every drained meeting chunk of either lane passes the voice-activity gate (the energy gate without its model).
    m_transcriber = Transcriber::makeLive([](std::span<const float> samples, MeetingAudioPath path) {
        return MeetingSpeechGate::shared().plan(samples, path);
    });
    Transcriber::setShared(m_transcriber.get());
    m_klavon = KlavonRuntime::makeLive();
    KlavonRuntime::setShared(m_klavon.get());
    m_dictation = std::make_unique<DictationController>(*m_transcriber);
    DictationController::setShared(m_dictation.get());
    m_meetingRecorder = std::make_unique<MeetingRecorderService>(*m_transcriber, &CallMuteProbeRunner::probe);
    if (const auto seconds = TestBuildSeams::shared().meetingStopDecodeSeconds)
        m_meetingRecorder->recorder().setStopDecodeSeconds(*seconds);
    MeetingScratchRecoveryQueue::Hooks recoveryHooks;
    recoveryHooks.vaultRoot = [] { return VaultLocation::root(); };
    m_scratchRecovery
        = std::make_unique<MeetingScratchRecoveryQueue>(MeetingScratchDraftStore::standard(), recoveryHooks);
    MeetingScratchRecoveryQueue::setShared(m_scratchRecovery.get());
    MeetingScratchPadRegistry::Hooks padHooks;
    padHooks.recoverOtherSessions = [queue = m_scratchRecovery.get()](const QString& id) { queue->sweepOthers(id); };
    // Enhance on the cloud service: the pad and the transcript so far in its notes request, merged onto the pad.
    padHooks.cloudEnhancePad = [](const QString& text, const QString& transcript, const QString& provider,
                                   std::function<void(const TollvaneCloudPad::Outcome&)> done) {
        TollvaneCloudPadEnhance::enhance(text, transcript, provider, std::move(done));
    };
    m_scratchPad = std::make_unique<MeetingScratchPadRegistry>(MeetingScratchDraftStore::standard(), padHooks);
    MeetingScratchPadRegistry::setShared(m_scratchPad.get());
    m_meetingController = std::make_unique<MeetingController>(m_meetingRecorder->recorder());
    m_meetingController->hooks().beginScratchPad = [pad = m_scratchPad.get()](const QString& sessionID,
                                                       const std::optional<QString>& carried, bool continuation) {
        pad->beginSession(sessionID);
        if (continuation)
            pad->carryForward(carried.value_or(QString()));
    };
    // The note takes the pad's text under "## My notes"; once it is written or not, the pad is emptied, trimmed to
    // what was typed after the merge, held over, or kept on disk for recovery.
    m_meetingController->hooks().scratchNotes = [pad = m_scratchPad.get()] { return pad->effectiveTextAnyThread(); };
    m_meetingController->hooks().scratchSkeleton = [pad = m_scratchPad.get()] { return pad->seededSkeleton(); };
    m_meetingController->hooks().finishScratchPad = [pad = m_scratchPad.get()](const MeetingScratchStop& stop) {
        pad->applyAfterMeeting(
            MeetingScratchPad::decideAtStop({stop.savePath, stop.noteWritten, stop.mergedText, stop.carriedTemplate,
                stop.sessionID, pad->effectiveText(), pad->text(), pad->seededSkeleton().has_value()}));
    };
    // The template's headings go into the pad at the start, at a pick and at a swap.
    MeetingController::Hooks::ScratchPadSeeding& seeding = m_meetingController->hooks().scratchPad;
    MeetingScratchPadRegistry* pad = m_scratchPad.get();
    seeding.text = [pad] { return pad->text(); };
    seeding.carried = [pad] { return pad->carriedFromSessionID().has_value(); };
    seeding.seed = [pad](const QString& skeleton) { pad->seed(skeleton); };
    seeding.appendHeadings
        = [pad](const QString& text, const QString& skeleton) { pad->appendHeadings(text, skeleton); };
    // The cleaner reports a missing tool as expired too: the notice asks whether the tool is there first.
    m_meetingController->hooks().claudeLoginExpired = [] { return AuthStatus::shared().expired(); };
    m_meetingController->hooks().claudeFound
        = [] { return ClaudeToolPresence::shared().found(QStringLiteral("meeting summary notice")); };
    m_meetingController->hooks().summaryProvider
        = [] { return CleanupPrefs::useClaude() ? MeetingCaptureNote::provider() : QString(); };
    m_meetingController->hooks().loadTemplates = [] {
        return MeetingTemplateStore::loadFrom(VaultLocation::root());
    };
    // Enhance reads whether the meeting still records and the transcript so far; the pad's views redraw when the
    // meeting's state changes.
    MeetingController* meeting = m_meetingController.get();
    m_scratchPad->hooks().isCapturing
        = [meeting] { return meeting->state() == MeetingState::recording || meeting->state() == MeetingState::paused; };
    m_scratchPad->hooks().transcriptSoFar = [meeting](std::function<void(const QString&)> done) {
        meeting->liveTranscriptWithStarts(
            [done = std::move(done)](const MeetingController::LiveTranscript& live) { done(live.transcript); });
    };
    QObject::connect(
        meeting, &MeetingController::stateChanged, m_scratchPad.get(), &MeetingScratchPadRegistry::enhanceStateChanged);
    // A stopped meeting becomes its note through the finalizer, over the vault the preferences name.
    m_meetingController->hooks().writeMeetingNote = &MeetingCaptureNote::write;
    m_meetingController->hooks().restructureMeetingNote = &MeetingCaptureNote::structureAgain;
    // A call that dropped and came back goes into the note it continues, with what the pad gained since.
    m_meetingController->hooks().padText = [pad = m_scratchPad.get()] { return pad->effectiveText(); };
    m_meetingController->hooks().continueMeetingNote
        = [](const MeetingContinuationRequest& request, const MeetingNoteRequest& note) {
              MeetingFinalizer::Continuation continuation;
              continuation.notePath = request.notePath;
              continuation.segment = request.segment;
              continuation.resumedAt = request.resumedAt;
              continuation.carriedPad = request.carriedPad;
              continuation.scratchNotes = [text = request.padText] { return text; };
              continuation.padToMerge = [](const QString& carried, const QString& current) {
                  const MeetingScratchPad::AfterMeeting after
                      = MeetingScratchPad::decideAfterMeeting(carried, current, true);
                  if (const auto* remainder = std::get_if<MeetingScratchPad::KeepRemainder>(&after))
                      return remainder->remainder;
                  if (std::holds_alternative<MeetingScratchPad::Merged>(after)
                      || std::holds_alternative<MeetingScratchPad::NothingToMerge>(after))
                      return QString();
                  return current;
              };
              return MeetingCaptureNote::finalizer(note, MeetingCaptureNote::provider()).continueNote(continuation);
          };
    MeetingController::setShared(m_meetingController.get());
    m_callMonitor = std::make_unique<CallMonitorService>(MarrowbeckBar::shared(), *m_meetingController);
    g_callMonitor = m_callMonitor.get();
    m_embeddingEngine = std::make_unique<EmbeddingEngine>(&EmbeddingModelResolution::forProcess);
    EmbeddingEngine::setShared(m_embeddingEngine.get());
    m_semanticIndexer = std::make_unique<SemanticIndexer>(SemanticIndexWiring::makeEnvironment());
    SemanticIndexWiring::setIndexer(m_semanticIndexer.get());
    m_semanticCapture.reset(
        SemanticCaptureObserver::overControllers(SemanticIndexWiring::capture(), *m_dictation, *m_meetingController));
    m_semanticCapture->start();
    m_copilot = CopilotAgentEngine::makeLive();
    CopilotAgentEngine::setShared(m_copilot.get());
    m_secondBrain = std::make_unique<SecondBrainCompileService>();
    SecondBrainCompileService::setShared(m_secondBrain.get());
    m_door = std::make_unique<SecondBrainDoorService>();
    SecondBrainDoorService::setShared(m_door.get());
    // A capture deferred because the model did not answer is filed once the provider answers again.
    IngestProviderRecovery::Hooks recoveryHooksOfIngest;
    recoveryHooksOfIngest.probe = &IngestFiling::probeProvider;
    recoveryHooksOfIngest.rescan = [this] {
        if (m_ingest && m_ingest->watcher())
            m_ingest->watcher()->requestImmediateScan();
    };
    m_ingestRecovery = std::make_unique<IngestProviderRecovery>(std::move(recoveryHooksOfIngest));
    QObject::connect(&CleanupHealthModel::shared(), &CleanupHealthModel::changed, m_ingestRecovery.get(),
        [recovery = m_ingestRecovery.get()] {
            if (CleanupHealthModel::shared().state().kind == CleanupHealth::State::Kind::ok)
                recovery->providerAnswered();
        });
    m_ingest = std::make_unique<IngestService>(
        [recovery = m_ingestRecovery.get()](const QString& body, const IngestFrontmatter::Parsed& meta) {
            IngestFilingResult filed = IngestFiling::structureAndFile(body, meta);
            if (const auto* error = std::get_if<IngestPipelineError>(&filed);
                error && *error == IngestPipelineError::structuringUnavailable)
                recovery->captureDeferred();
            return filed;
        });
    IngestService::setShared(m_ingest.get());
    VaultHeldNoticeModel::setHeldCountSource(&VaultImportSweep::lastHeldCount);
    // Coming back to the front is one of the moments the inbox is looked at again.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_ingest.get(), [ingest = m_ingest.get()](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && ingest->watcher())
            ingest->watcher()->requestImmediateScan();
    });
}

AppServices::~AppServices()
{
    IngestService::setShared(nullptr);
    m_ingest.reset();
    m_ingestRecovery.reset();
    SecondBrainDoorService::setShared(nullptr);
    m_door.reset();
    SecondBrainCompileService::setShared(nullptr);
    m_secondBrain.reset();
    AuthService::setShared(nullptr);
    CopilotAgentEngine::setShared(nullptr);
    m_copilot.reset();
    // A warm-up or a completion still running on the pool reaches these services by reference.
    QThreadPool::globalInstance()->waitForDone();
    m_semanticCapture.reset();
    m_semanticIndexer->requestStop();
    m_embeddingEngine->cancel();
    SemanticIndexWiring::setIndexer(nullptr);
    m_semanticIndexer.reset();
    EmbeddingEngine::setShared(nullptr);
    m_embeddingEngine.reset();
    g_callMonitor = nullptr;
    m_callMonitor.reset();
    MeetingController::setShared(nullptr);
    m_meetingController.reset();
    MeetingScratchPadRegistry::setShared(nullptr);
    m_scratchPad.reset();
    MeetingScratchRecoveryQueue::setShared(nullptr);
    m_scratchRecovery.reset();
    m_meetingRecorder.reset();
    DictationController::setShared(nullptr);
    m_dictation.reset();
    KlavonRuntime::setShared(nullptr);
    m_klavon.reset();
    Transcriber::setShared(nullptr);
    m_transcriber.reset();
    LocalModelRuntime::setShared(nullptr);
    m_localModel.reset();
    LlamaCppEngine::setShared(nullptr);
    m_localEngine.reset();
}

} // namespace tollvane
