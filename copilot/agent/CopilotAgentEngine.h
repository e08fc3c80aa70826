#pragma once
#include "copilot/agent/AgentWriteManifest.h"
#include "copilot/agent/CopilotAgentDriver.h"
#include "copilot/agent/CopilotVaultSnapshot.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tollvane {

// The copilot's per-turn entry: each turn takes a snapshot of the vault, offers the read and write tools over it, puts the
// candidate notes of the question into the first message, and hands the turn to the driver with its budget, a
// fresh nonce and the turn context of the calling thread. The application makes one for the panel; a turn still
// running when it goes is stopped and waited for.
class CopilotAgentEngine {
public:
    using Snapshot = std::function<std::optional<CopilotVaultSnapshot>()>; // blocking, any thread

    struct Request {
        QString prompt;
        std::optional<CopilotPageContext> page;
        QList<CopilotSessionTurn> history;
        CopilotAgentDriver::Progress progress; // main thread
        // The visible answer as it streams, throttled; the empty text clears it. Main thread.
        std::function<void(const QString&)> partialAnswer;
    };

    // Without `writes` the turns only read.
    CopilotAgentEngine(Snapshot snapshot, CopilotAgentDriver::Complete complete,
        std::shared_ptr<AgentWriteController> writes = nullptr);
    ~CopilotAgentEngine();
    CopilotAgentEngine(const CopilotAgentEngine&) = delete;
    CopilotAgentEngine& operator=(const CopilotAgentEngine&) = delete;

    // One turn on the calling thread (never the main thread), under its CopilotTurnContext.
    std::optional<QString> runTurn(const Request& request) const;
    // One turn on a thread of its own under `context`; `done` runs on the main thread with the answer or none,
    // unless the engine went first. Returns the turn's stop switch (the context's own when it has one).
    std::shared_ptr<CancelSource> start(
        Request request, CopilotTurnContext context, std::function<void(std::optional<QString>)> done);

    // Prepares the model a turn started now would use, on a thread of its own: the claude tool's warm process or
    // the built-in model with the turn's system prompt as its cached prefix; other routes need nothing. Returns
    // its stop switch; a warm-up still running when the engine goes is stopped and waited for.
    std::shared_ptr<CancelSource> startWarm(std::optional<AgentModelRouting::Binding> pinned = std::nullopt);
    static void performWarm(const std::optional<AgentModelRouting::Binding>& pinned, const std::shared_ptr<CancelSource>& stop);
    // The system prompt of a panel turn (read and write tools, a question and a plan), which the warm-up caches.
    static QString panelSystemPrompt();

    static AgentLoopLimits limits() { return {6, 45.0, 60000, 3}; }
    // The budget of the turns started from now on (the default: limits()).
    void setTurnLimits(const AgentLoopLimits& limits) { m_limits = limits; }
    // Eight upper-case hexadecimal digits, new for every turn.
    static QString makeNonce();

    // The writes of this engine's turns, for their undo; none when the turns only read.
    const std::shared_ptr<AgentWriteController>& writes() const { return m_writes; }

    // The engine over the vault of the preferences, answering through the model they choose, with its writes.
    static std::unique_ptr<CopilotAgentEngine> makeLive();
    // One call on the model of the turn's binding (resolved again for every call).
    static CopilotAgentDriver::Complete liveComplete();

    // The application's engine; none outside it.
    static CopilotAgentEngine* shared();
    static void setShared(CopilotAgentEngine* engine);

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<CancelSource> stop;
    };
    void reap();
    std::shared_ptr<CancelSource> spawn(std::shared_ptr<CancelSource> stop, std::function<void()> work);

    Snapshot m_snapshot;
    CopilotAgentDriver::Complete m_complete;
    std::shared_ptr<AgentWriteController> m_writes;
    AgentLoopLimits m_limits = limits();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::mutex m_lock;
    std::list<Running> m_running;
    std::list<std::thread::id> m_finished;
};

} // namespace tollvane
