#pragma once
#include "copilot/agent/CopilotContext.h"
#include "copilot/agent/CopilotHistory.h"
#include "copilot/agent/CopilotTurnContext.h"
#include "search/RetrievalSeedPack.h"

#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

struct AgentLoopLimits {
    int maxSteps = 6;
    double maxSeconds = 45.0;
    qint64 maxToolResultBytes = 60000;
    int maxConsecutiveRejects = 3;
    double finalAnswerSeconds = 15.0; // the answer asked for once the budget is spent gets this long of its own
    // Approved plans in a row with no write between them; the next plan proposed ends the tool phase instead.
    int maxApprovalsWithoutWrite = 3;
};

// Runs one copilot turn, from the typed question to the answer or none: sends the system prompt and the growing
// user message, parses each reply, runs the tools, asks the user or the plan approver, within the turn's budget.
// Blocking on the calling thread, which must not be the main thread when a question or a plan may be put:
// progress, questions and plans run on the main thread. Keeps nothing between turns.
class CopilotAgentDriver {
public:
    // One model call: the system prompt, the user message; the whole reply, or none when the call failed.
    using Complete = std::function<std::optional<QString>(const QString& system, const QString& user)>;
    using Progress = std::function<void(const CopilotAgentProgressEvent& event)>;

    struct Turn {
        QString prompt;
        std::optional<CopilotPageContext> attachment;
        ToolRegistry registry;
        QList<CopilotSessionTurn> history;
        std::optional<RetrievalSeedPack> seedPack;
        AgentLoopLimits limits;
        QString nonce;
        std::function<double()> now; // default: seconds since 2001-01-01 UTC
        Progress progress;
        CopilotTurnContext::Ask askUser;
        CopilotTurnContext::Approve approvePlan;
        CopilotTurnContext::StepSink onStep;
        Complete complete;
        std::shared_ptr<CancelSource> cancellation;
    };

    static std::optional<QString> run(const Turn& turn);

    static ToolRegistry declaring(const ToolRegistry& registry, bool askUser, bool approvePlan);
    static QString attachedPageBlock(const CopilotPageContext& page, const QString& nonce);
    static std::optional<CopilotAgentProgressEvent> writeReceipt(const CopilotToolResult& result);
    static QString firstMessage(const Turn& turn, const ToolRegistry& declared);
    static double wallClock();

    static const QString stepLimitText;
};

} // namespace tollvane
