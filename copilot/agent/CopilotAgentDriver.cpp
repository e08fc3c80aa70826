#include "copilot/agent/CopilotAgentDriver.h"
#include "copilot/agent/AgentSystemPrompt.h"
#include "copilot/agent/CopilotNoteNames.h"

#include "foundation/MainThread.h"
#include "vault/notes/NoteNameText.h"

#include <QDateTime>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tollvane {

const QString CopilotAgentDriver::stepLimitText = QStringLiteral(
    "\nYou have reached this turn's step limit and cannot call any more tools. Answer the user's question now, using "
    "only what the tool results above already gave you. Say explicitly which parts you could not determine. Reply with "
    "{\"answer\": \"...\"} only.\n");

namespace {

constexpr qsizetype historyBudget = 12000;
constexpr int candidatesBudget = 4000;
constexpr qsizetype attachedCharacters = 8000;
constexpr qsizetype repairRawCharacters = 2000;

// Puts `start` on the main thread and waits for its reply; a stop of the turn answers none.
std::optional<QString> awaitOnMain(
    const std::function<void(CopilotTurnContext::Reply)>& start, const std::shared_ptr<CancelSource>& cancellation)
{
    return CopilotTurnContext::awaitReply(
        [&start](CopilotTurnContext::Reply reply) {
            if (MainThread::isMain())
                start(std::move(reply));
            else
                MainThread::async([start, reply = std::move(reply)] { start(reply); });
        },
        cancellation);
}

std::optional<QString> answered(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The note a write call changes, as the plan names notes.
QString writeTarget(const AgentToolCall& call)
{
    const QJsonObject arguments = call.arguments.toObject();
    const QString path = arguments.value(QStringLiteral("relative_path")).toString();
    return path.isEmpty() ? arguments.value(QStringLiteral("title")).toString() : path;
}

class TurnRun {
public:
    explicit TurnRun(const CopilotAgentDriver::Turn& turn)
        : t(turn)
        , now(turn.now ? turn.now : std::function<double()>(&CopilotAgentDriver::wallClock))
        , declared(CopilotAgentDriver::declaring(turn.registry, bool(turn.askUser), bool(turn.approvePlan)))
        , system(AgentSystemPrompt::system(AgentSystemPrompt::Version::compact, declared.names()))
    {
    }

    std::optional<QString> run()
    {
        state.startedAt = now();
        conversation = CopilotAgentDriver::firstMessage(t, declared);
        if (cancelled())
            return std::nullopt;
        for (;;) {
            const QString stepText = conversation;
            stepStart = t.onStep ? now() : 0;
            const std::optional<QString> reply = callModel();
            if (cancelled())
                return std::nullopt;
            // The turn's time ran out mid-call: what the tools found is still asked to be answered from.
            if (!reply)
                return outOfTime ? stepLimit() : std::nullopt;
            raw = *reply;
            userText = stepText;
            const double clock = now();
            const AgentModelOutput output = AgentOutputParser::parse(raw);
            const bool budgetRemains = clock - state.startedAt < t.limits.maxSeconds
                && state.iteration < t.limits.maxSteps && state.toolResultBytes < t.limits.maxToolResultBytes;
            switch (output.kind) {
            case AgentModelOutput::Kind::finalAnswer:
                trace(QStringLiteral("finalAnswer"));
                return answered(output.text);
            case AgentModelOutput::Kind::malformed:
                if (state.repairAttempted || !budgetRemains) {
                    outOfTime = clock - state.startedAt >= t.limits.maxSeconds;
                    return stepLimit();
                }
                repair(output.text);
                continue;
            case AgentModelOutput::Kind::toolCall:
                break;
            }
            if (!budgetRemains) {
                outOfTime = clock - state.startedAt >= t.limits.maxSeconds;
                return stepLimit();
            }
            const AgentToolCall& call = output.call;
            if (!declared.tool(call.name)) {
                if (state.consecutiveRejects >= t.limits.maxConsecutiveRejects)
                    return stepLimit();
                reject(AgentRejection::noSuchTool(call.name, declared.names()).message());
                continue;
            }
            if (state.executedCallSignatures.contains(AgentLoop::signature(call))) {
                if (state.consecutiveRejects >= t.limits.maxConsecutiveRejects)
                    return stepLimit();
                reject(AgentRejection::repeatedCall(call).message());
                continue;
            }
            if (call.name == QLatin1String("ask_user")) {
                if (!ask(call))
                    return std::nullopt;
                continue;
            }
            if (call.name == QLatin1String("propose_plan") && t.approvePlan) {
                // An approved plan uses no step and its wait is off the clock: a model that answers every Approve
                // with a new plan instead of a write would hold the user for ever.
                if (approvalsWithoutWrite >= t.limits.maxApprovalsWithoutWrite) {
                    cutShort(CopilotTurnContext::CutShort::plansWithoutWrites);
                    return stepLimit();
                }
                if (!propose(call))
                    return std::nullopt;
                continue;
            }
            if (CopilotToolRegistry::isWriteTool(call.name)) {
                const QString refusal = gate(call);
                if (!refusal.isEmpty()) {
                    rejectTool(call, refusal);
                    continue;
                }
            }
            if (!execute(call))
                return std::nullopt;
        }
    }

private:
    bool cancelled() const { return t.cancellation && t.cancellation->isCancelled(); }

    // One model call, cut off once the turn's whole time is spent. A reply that trickles in piece by piece keeps
    // the transport's idle timer from ever firing; this clock runs from the turn's start whatever comes.
    std::optional<QString> callModel(std::optional<double> seconds = std::nullopt)
    {
        const double left = seconds.value_or(t.limits.maxSeconds - (now() - state.startedAt));
        if (left <= 0) {
            outOfTime = true;
            return std::nullopt;
        }
        auto step = std::make_shared<CancelSource>();
        CancelSubscription follow(t.cancellation, [step] { step->cancel(); });
        struct Watch {
            std::mutex lock;
            std::condition_variable changed;
            bool done = false;
        };
        auto watch = std::make_shared<Watch>();
        std::thread watchdog([watch, step, left] {
            std::unique_lock guard(watch->lock);
            if (!watch->changed.wait_for(guard, std::chrono::duration<double>(left), [&] { return watch->done; }))
                step->cancel();
        });
        std::optional<QString> reply;
        {
            CopilotTurnContext context = CopilotTurnContext::current();
            context.cancellation = step;
            CopilotTurnScope scope(std::move(context));
            reply = t.complete(system, conversation);
        }
        {
            std::lock_guard guard(watch->lock);
            watch->done = true;
        }
        watch->changed.notify_all();
        watchdog.join();
        if (step->isCancelled()) {
            outOfTime = outOfTime || !cancelled();
            return std::nullopt;
        }
        return reply;
    }

    void send(const CopilotAgentProgressEvent& event) const
    {
        if (!t.progress)
            return;
        if (MainThread::isMain())
            t.progress(event);
        else
            MainThread::async([progress = t.progress, event] { progress(event); });
    }

    void trace(const QString& decision, const std::optional<AgentToolCall>& call = std::nullopt,
        const std::optional<QString>& payload = std::nullopt)
    {
        if (!t.onStep)
            return;
        AgentTraceStepInput step;
        step.systemPrompt = system;
        step.userPrompt = userText;
        step.rawOutput = raw;
        step.decision = decision;
        if (call) {
            step.toolName = call->name;
            step.toolArguments = AgentJSON::write(call->arguments);
        }
        step.toolResultPayload = payload;
        step.latencyMs = qint64((now() - stepStart) * 1000);
        t.onStep(step);
    }

    void append(const QString& text) { conversation += QLatin1Char('\n') + text + QLatin1Char('\n'); }

    void repair(const QString& reason)
    {
        const AgentRepairRequest request{NoteNameText::firstCharacters(raw, repairRawCharacters), reason, declared.names()};
        state.repairAttempted = true;
        append(request.message(t.nonce));
        trace(QStringLiteral("repair"));
    }

    void reject(const QString& message)
    {
        state.consecutiveRejects += 1;
        append(message);
        trace(QStringLiteral("rejectCall"));
    }

    void rejectTool(const AgentToolCall& call, const QString& message)
    {
        state.consecutiveRejects += 1;
        append(message);
        trace(QStringLiteral("callTool"), call);
    }

    void resume(double askedAt)
    {
        state.startedAt += std::max(0.0, now() - askedAt);
        state.consecutiveRejects = 0;
    }

    bool ask(const AgentToolCall& call)
    {
        const AgentUserQuestion::Decision decision = AgentUserQuestion::decide(call.arguments, state.askedUser);
        if (!decision.ask) {
            rejectTool(call, decision.rejection);
            return true;
        }
        const double askedAt = now();
        if (!t.askUser)
            return false;
        const AgentUserQuestion question = *decision.ask;
        const std::optional<QString> reply = awaitOnMain(
            [ask = t.askUser, question](CopilotTurnContext::Reply done) { ask(question, std::move(done)); },
            t.cancellation);
        if (!reply || cancelled())
            return false;
        resume(askedAt);
        state.askedUser = true;
        conversation += QStringLiteral("\nYou asked the user: ") + question.question + QStringLiteral("\nThe user answered: ")
            + *reply + QStringLiteral("\nCarry on with their answer. Do not ask another question this turn.\n");
        trace(QStringLiteral("callTool"), call);
        return true;
    }

    bool propose(const AgentToolCall& call)
    {
        const std::optional<AgentWritePlan> plan = AgentWritePlan::decode(call.arguments);
        if (!plan) {
            state.consecutiveRejects += 1;
            append(AgentWritePlan::malformedMessage);
            trace(QStringLiteral("callTool"), call);
            return true;
        }
        const double askedAt = now();
        const std::optional<QString> verdict = awaitOnMain(
            [approve = t.approvePlan, plan = *plan](CopilotTurnContext::Reply done) { approve(plan, std::move(done)); },
            t.cancellation);
        if (!verdict || cancelled())
            return false;
        const bool approved = *verdict == AgentWritePlanApproval::approved;
        state.startedAt += std::max(0.0, now() - askedAt);
        // A plan the user turned down uses a step, and the same plan again is a repeated call: a model that proposes
        // it after every Cancel meets the turn's limits instead of holding the panel.
        state.executedCallSignatures.append(AgentLoop::signature(call));
        if (approved) {
            state.consecutiveRejects = 0;
            approvalsWithoutWrite += 1;
        } else {
            state.iteration += 1;
        }
        approval = approved ? AgentWritePlanGate::Approval::approved : AgentWritePlanGate::Approval::declined;
        ledger = AgentWritePlanLedger(approved ? *plan : AgentWritePlan());
        append(approved ? QStringLiteral("The user approved your plan. Carry it out in the order you declared, one tool "
                                         "call per step, and report what you did.")
                        : QStringLiteral("The user did NOT approve your plan, so nothing further may be written this "
                                         "turn. Tell them what you did not do, and do not call a write tool again."));
        trace(QStringLiteral("callTool"), call);
        return true;
    }

    // The refusal text, or empty when the write may run. After an approval a write must use up a step of the plan
    // that names its note: the plan is what the user approved, not a licence for any number of writes.
    QString gate(const AgentToolCall& call)
    {
        const AgentWritePlanGate::Decision decision = AgentWritePlanGate::decide(approval, priorWrites, hadFailure);
        if (!decision.allow)
            return decision.message;
        if (approval == AgentWritePlanGate::Approval::approved && !ledger.take(writeTarget(call)))
            return AgentWritePlanGate::notInPlanMessage;
        return QString();
    }

    bool execute(const AgentToolCall& call)
    {
        const CopilotAgentEvent label = CopilotAgentEvent::forTool(call.name, call.arguments);
        send({CopilotAgentProgressEvent::Kind::actionStarted, label, {}, {}, {}, {}});
        if (cancelled())
            return false;
        const AgentTool* tool = t.registry.tool(call.name);
        const CopilotToolResult result = tool
            ? tool->run(call)
            : CopilotToolResult::error(call.name, QStringLiteral("unregistered"), QStringLiteral("no such tool"));
        send({CopilotAgentProgressEvent::Kind::actionCompleted, label, CopilotAgentActionOutcome::of(result), {}, {}, {}});
        if (CopilotToolRegistry::isWriteTool(call.name)) {
            priorWrites += 1;
            approvalsWithoutWrite = 0;
            if (result.status != CopilotToolResult::Status::ok)
                hadFailure = true;
            if (const auto receipt = CopilotAgentDriver::writeReceipt(result))
                send(*receipt);
        }
        state = AgentLoop::recording(call, result, state);
        const QString json = result.canonicalJSON();
        append(AgentDataFence::wrap(QStringLiteral("tool result: ") + call.name, json, t.nonce));
        trace(QStringLiteral("callTool"), call, json);
        return !cancelled();
    }

    void cutShort(CopilotTurnContext::CutShort why) const
    {
        const CopilotTurnContext& context = CopilotTurnContext::current();
        if (context.onCutShort && !cancelled())
            context.onCutShort(why);
    }

    std::optional<QString> stepLimit()
    {
        trace(QStringLiteral("stop"));
        conversation += CopilotAgentDriver::stepLimitText;
        const CopilotTurnContext& context = CopilotTurnContext::current();
        // The answer asked for once the budget is spent gets a short while of its own.
        const bool spentTime = outOfTime;
        const std::optional<QString> reply = callModel(t.limits.finalAnswerSeconds);
        if (spentTime || outOfTime)
            cutShort(CopilotTurnContext::CutShort::outOfTime);
        if (!reply || cancelled())
            return std::nullopt;
        const AgentModelOutput output = AgentOutputParser::parse(*reply);
        if (output.kind != AgentModelOutput::Kind::finalAnswer) {
            // The model did answer: what failed is reading it, not reaching it.
            if (output.kind == AgentModelOutput::Kind::malformed && context.onUnreadableReply)
                context.onUnreadableReply();
            else if (output.kind == AgentModelOutput::Kind::toolCall)
                cutShort(CopilotTurnContext::CutShort::toolAfterLimit);
            return std::nullopt;
        }
        return answered(output.text);
    }

    const CopilotAgentDriver::Turn& t;
    std::function<double()> now;
    ToolRegistry declared;
    QString system;
    QString conversation;
    AgentLoopState state;
    int priorWrites = 0;
    int approvalsWithoutWrite = 0;
    bool hadFailure = false;
    AgentWritePlanGate::Approval approval = AgentWritePlanGate::Approval::none;
    AgentWritePlanLedger ledger;
    double stepStart = 0;
    bool outOfTime = false; // the turn's time ran out
    QString userText;
    QString raw;
};

} // namespace

std::optional<QString> CopilotAgentDriver::run(const Turn& turn)
{
    return TurnRun(turn).run();
}

double CopilotAgentDriver::wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

ToolRegistry CopilotAgentDriver::declaring(const ToolRegistry& registry, bool askUser, bool approvePlan)
{
    ToolRegistry out = registry;
    if (askUser)
        out = out.adding(AgentUserQuestion::tool());
    if (approvePlan)
        out = out.adding(AgentWritePlan::tool());
    return out;
}

QString CopilotAgentDriver::attachedPageBlock(const CopilotPageContext& page, const QString& nonce)
{
    const qsizetype total = NoteNameText::characterCount(page.body);
    QString body = NoteNameText::firstCharacters(page.body, attachedCharacters);
    if (total > attachedCharacters)
        body += QStringLiteral("\n[truncated: this is the first %1 characters of %2. Call read_note with an offset to "
                               "read further.]")
                    .arg(attachedCharacters)
                    .arg(total);
    return QStringLiteral("The user has this note open in the app right now.\n")
        + AgentDataFence::wrap(QStringLiteral("attached page: ") + CopilotNoteNames::shown(page.relativePath), body, nonce);
}

std::optional<CopilotAgentProgressEvent> CopilotAgentDriver::writeReceipt(const CopilotToolResult& result)
{
    const QJsonObject payload = result.payload.toObject();
    if (result.status != CopilotToolResult::Status::ok || payload.isEmpty())
        return std::nullopt;
    const QJsonValue undo = payload.value(QStringLiteral("undo_id"));
    const QJsonValue receipt = payload.value(QStringLiteral("receipt"));
    if (!undo.isString() || undo.toString().isEmpty() || !receipt.isString() || receipt.toString().isEmpty())
        return std::nullopt;
    CopilotAgentProgressEvent event;
    event.kind = CopilotAgentProgressEvent::Kind::wrote;
    event.receipt = receipt.toString();
    event.undoID = undo.toString();
    const QJsonValue before = payload.value(QStringLiteral("preview_before"));
    const QJsonValue after = payload.value(QStringLiteral("preview_after"));
    if (before.isString() && after.isString())
        event.preview = AgentEditPreview{before.toString(), after.toString()};
    return event;
}

QString CopilotAgentDriver::firstMessage(const Turn& turn, const ToolRegistry& declared)
{
    QString text = QStringLiteral("Available tools:\n");
    if (declared.isEmpty())
        text += QStringLiteral("(none — answer from what you already have)\n");
    for (const QString& name : declared.names()) {
        const AgentTool* tool = declared.tool(name);
        text += QStringLiteral("- ") + name + QStringLiteral(": ") + tool->description + QStringLiteral("\n  input_schema: ")
            + tool->inputSchemaJSON + QLatin1Char('\n');
    }
    if (const auto history = CopilotHistory::block(CopilotHistory::exchanges(turn.history), turn.nonce, historyBudget))
        text += QLatin1Char('\n') + *history + QLatin1Char('\n');
    if (turn.seedPack && !turn.seedPack->candidates.isEmpty()) {
        // The candidates under the names the tools show them by.
        RetrievalSeedPack shown = *turn.seedPack;
        for (RetrievalSeedPack::Candidate& candidate : shown.candidates) {
            candidate.path = CopilotNoteNames::shown(candidate.path);
            for (RetrievalSeedPack::Neighbor& neighbor : candidate.neighbors)
                neighbor.sourceFile = CopilotNoteNames::shown(neighbor.sourceFile);
        }
        text += QStringLiteral("\nCandidate notes found in this vault by a deterministic search over the user's question, "
                               "most relevant first. Nothing here has been opened, so a row is not grounding on its own: "
                               "open a candidate before you rely on it.\n")
            + AgentDataFence::wrap(QStringLiteral("vault candidates"), RetrievalSeedPack::render(shown, candidatesBudget),
                turn.nonce)
            + QLatin1Char('\n');
    }
    if (turn.attachment)
        text += QLatin1Char('\n') + attachedPageBlock(*turn.attachment, turn.nonce) + QLatin1Char('\n');
    text += QStringLiteral("\nUser question: ") + turn.prompt + QLatin1Char('\n');
    return text;
}

} // namespace tollvane
