#include "copilot/agent/CopilotTurnContext.h"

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

CopilotTurnScope::CopilotTurnScope(CopilotTurnContext context)
    : m_saved(std::exchange(turnContext(), std::move(context)))
{
}

CopilotTurnScope::~CopilotTurnScope()
{
    turnContext() = std::move(m_saved);
}

} // namespace tollvane
