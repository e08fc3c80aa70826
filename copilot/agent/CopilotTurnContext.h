#pragma once
#include "cleanup/claude/ClaudeTaskContext.h"
#include "copilot/agent/AgentModelRouting.h"
#include "copilot/agent/AgentProgress.h"
#include "copilot/agent/AgentStreamRelay.h"
#include "copilot/agent/AgentUserQuestion.h"
#include "copilot/agent/AgentWritePolicy.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace tollvane {

// The per-turn wiring the panel sets around one turn, scoped to the thread that runs it: the ask and plan
// functions (both run on the main thread and answer through `reply`, with none when the user dismissed or the turn
// stopped), the trace sink (called on the turn's thread), the turn's stop switch, its pinned model and session, and
// its stream relay. Bind with a CopilotTurnScope.
struct CopilotTurnContext {
    using Reply = std::function<void(std::optional<QString>)>;
    using Ask = std::function<void(const AgentUserQuestion& question, Reply reply)>;
    using Approve = std::function<void(const AgentWritePlan& plan, Reply reply)>;
    using StepSink = std::function<void(const AgentTraceStepInput& step)>;

    Ask askUser;
    Approve approvePlan;
    StepSink onStep;
    std::shared_ptr<CancelSource> cancellation;
    // The model the turn was started on, so a change of settings mid-turn does not switch models between steps.
    std::optional<AgentModelRouting::Binding> pinnedBinding;
    QString sessionID; // the copilot session the turn writes for; stamped on its write records
    std::shared_ptr<AgentStreamRelay> relay; // the visible answer of the turn's model calls, while they stream
    // Told, on the turn's thread, when a turn ends without an answer because the model's replies could not be read.
    std::function<void()> onUnreadableReply;
    // Why a turn was cut short of the answer it was working towards, told on its thread before it ends: its time
    // ran out (the answer, if any, was asked for once it had), the model called a tool where it had to answer, or
    // it proposed plan after approved plan without changing a note (the answer was asked for in place of another).
    enum class CutShort { outOfTime, toolAfterLimit, plansWithoutWrites };
    std::function<void(CutShort why)> onCutShort;

    static const CopilotTurnContext& current();

    // Hands `start` a reply function and waits on the calling thread for its first answer; a stop of
    // `cancellation` answers none at once.
    template <typename T>
    static std::optional<T> awaitValue(const std::function<void(std::function<void(std::optional<T>)>)>& start,
        const std::shared_ptr<CancelSource>& cancellation)
    {
        struct Box {
            std::mutex lock;
            std::condition_variable changed;
            bool done = false;
            std::optional<T> value;
        };
        auto box = std::make_shared<Box>();
        std::function<void(std::optional<T>)> reply = [box](std::optional<T> value) {
            {
                std::lock_guard guard(box->lock);
                if (box->done)
                    return;
                box->done = true;
                box->value = std::move(value);
            }
            box->changed.notify_all();
        };
        CancelSubscription stop(cancellation, [reply] { reply(std::nullopt); });
        start(reply);
        std::unique_lock guard(box->lock);
        box->changed.wait(guard, [&] { return box->done; });
        return std::move(box->value);
    }
    static std::optional<QString> awaitReply(
        const std::function<void(Reply)>& start, const std::shared_ptr<CancelSource>& cancellation)
    {
        return awaitValue<QString>(start, cancellation);
    }
};

class CopilotTurnScope {
public:
    explicit CopilotTurnScope(CopilotTurnContext context);
    ~CopilotTurnScope();
    CopilotTurnScope(const CopilotTurnScope&) = delete;
    CopilotTurnScope& operator=(const CopilotTurnScope&) = delete;

private:
    CopilotTurnContext m_saved;
};

} // namespace tollvane
