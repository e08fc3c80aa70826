#pragma once
#include <memory>

namespace tollvane {

class AuthService;
class CallMonitorService;
class CopilotAgentEngine;
class DictationController;
class EmbeddingEngine;
class IngestProviderRecovery;
class IngestService;
class KlavonRuntime;
class LlamaCppEngine;
class LocalModelRuntime;
class MeetingController;
class MeetingRecorderService;
class MeetingScratchPadRegistry;
class MeetingScratchRecoveryQueue;
class SemanticCaptureObserver;
class SecondBrainCompileService;
class SecondBrainDoorService;
class SemanticIndexer;
class Transcriber;

// The services that run threads or hold models, made and owned by the application object and reached through
// their `shared()` accessors while it lives. They are made in the order of the fields below, each after what it
// uses, and torn down in the reverse order when the application object goes, after the windows and the delegate
// that use them: first the meeting controller (its recorder calls in flight finish), then the meeting recorder (its
// loop ends and its microphone closes), then the dictation controller
// (its worker finishes the job it runs, which may be inside a model), then the in-house speech runtime, the
// transcriber, the local model runtime and last the engine under it, whose thread finishes a load in flight and frees
// the model. The semantic indexer comes last, over the dictation and meeting controllers it waits for, and goes
// first: its run is stopped unwritten and joined while the embedding engine under it answers no more documents.
// The Second Brain's compile service is made last and goes first: a run in flight is stopped (its model call or
// fetch abandoned) and joined. Work left on the global thread pool finishes before any of them goes. Main thread.
class AppServices {
public:
    AppServices();
    ~AppServices();
    // Starts the call monitor once the first run is done and a detection switch is on; later calls do nothing.
    static void startCallDetection();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

private:
    // The user's account, first made and last gone: its keychain queue drains before the process ends.
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<LlamaCppEngine> m_localEngine;
    std::shared_ptr<LocalModelRuntime> m_localModel;
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<KlavonRuntime> m_klavon;
    std::unique_ptr<DictationController> m_dictation;
    std::unique_ptr<MeetingRecorderService> m_meetingRecorder;
    // The meeting pad and the recovery of the drafts a crash left; the controller's pad hooks reach them.
    std::unique_ptr<MeetingScratchRecoveryQueue> m_scratchRecovery;
    std::unique_ptr<MeetingScratchPadRegistry> m_scratchPad;
    std::unique_ptr<MeetingController> m_meetingController;
    // Calls noticed on their own: it drives the controller, so it goes before it.
    std::unique_ptr<CallMonitorService> m_callMonitor;
    // The semantic index kept current in the background, held while a dictation or a meeting captures.
    std::unique_ptr<EmbeddingEngine> m_embeddingEngine;
    std::unique_ptr<SemanticIndexer> m_semanticIndexer;
    std::unique_ptr<SemanticCaptureObserver> m_semanticCapture;
    // The copilot's engine for the panel to run turns on; the first to go, stopping a turn in flight.
    std::unique_ptr<CopilotAgentEngine> m_copilot;
    // The Second Brain's compile runs, off the main thread; a run in flight is stopped and joined at quit.
    std::unique_ptr<SecondBrainCompileService> m_secondBrain;
    // The Second Brain's door for local agents: its listener closes, and agents left waiting are cut off, first.
    std::unique_ptr<SecondBrainDoorService> m_door;
    // The phone's inbox and its notes: made last and gone first, its pass and sweeps in flight settled at quit.
    std::unique_ptr<IngestProviderRecovery> m_ingestRecovery;
    std::unique_ptr<IngestService> m_ingest;
};

} // namespace tollvane
