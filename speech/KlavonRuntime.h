#pragma once
#include "foundation/NotificationCenter.h"
#include "speech/KlavonInProcessEngine.h"
#include "speech/TranscriptionEngine.h"

#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class KlavonModelController;
struct KlavonModelPin;
class UserDefaults;

// Owns the shared in-house engine, prepares it at launch, loads the model ahead of use while the in-house
// engine is the chosen one, follows changes of the choice, and answers which engine a dictation or meeting
// starting now must use. Main thread, apart from the engine's own work.
class KlavonRuntime {
public:
    static KlavonRuntime& shared();
    // The process's runtime over the built-in model, following the standard store, as `shared()` makes it when
    // the application installed none.
    static std::unique_ptr<KlavonRuntime> makeLive();
    // The application's runtime (it owns it and tears it down at quit), or none to withdraw it first.
    static void setShared(KlavonRuntime* runtime);

    // `engineFactory` builds the engine on first use; `log` receives the launch line.
    KlavonRuntime(KlavonModelController& controller, UserDefaults& defaults,
        std::function<std::shared_ptr<KlavonInProcessEngine>()> engineFactory,
        std::function<void(const QString&)> log = {});
    KlavonRuntime(const KlavonRuntime&) = delete;
    KlavonRuntime& operator=(const KlavonRuntime&) = delete;

    // Once at launch, on the main thread.
    void bootstrap();
    // klavon only when the stored choice is not exactly the Whisper token and the model is ready.
    TranscriptionEngine activeEngine() const;
    KlavonInProcessEngine& engine();

    // The live engine's loader: the pin checked before the container is loaded; a mismatch marks the model
    // damaged, so later decisions choose Whisper.
    static KlavonInProcessEngine::Loader liveLoader(KlavonModelController& controller, const KlavonModelPin& pin);

private:
    void prewarmIfChosen();
    void prefMayHaveChanged();
    // The store the choice is read from: the shared runtime follows the process's standard store, which may be
    // replaced after the runtime was made (tests do); others keep the one they were given.
    UserDefaults& defaults() const;

    KlavonModelController& m_controller;
    UserDefaults& m_defaults;
    bool m_followsStandard = false;
    std::function<std::shared_ptr<KlavonInProcessEngine>()> m_engineFactory;
    std::function<void(const QString&)> m_log;
    std::shared_ptr<KlavonInProcessEngine> m_engine;
    std::optional<TranscriptionEngine> m_lastPref;
    NotificationObservation m_observer;
};

} // namespace tollvane
