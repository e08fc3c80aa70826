#include "copilot/agent/CopilotTurnContext.h"

#include <condition_variable>
#include <mutex>

namespace tollvane {

namespace {
CopilotTurnContext& turnContext()
{
    thread_local CopilotTurnContext context;
    return context;
}
} // namespace

const CopilotTurnContext& CopilotTurnContext::current()
{
    return turnContext();
}

std::optional<QString> CopilotTurnContext::awaitReply(
    const std::function<void(Reply)>& start, const std::shared_ptr<CancelSource>& cancellation)
{
    struct Box {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::optional<QString> value;
    };
    auto box = std::make_shared<Box>();
    Reply reply = [box](std::optional<QString> value) {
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
    return box->value;
}

CopilotTurnScope::CopilotTurnScope(CopilotTurnContext context)
    : m_saved(std::exchange(turnContext(), std::move(context)))
{
}

CopilotTurnScope::~CopilotTurnScope()
{
    turnContext() = std::move(m_saved);
}

} // namespace tollvane
